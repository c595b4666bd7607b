# Debian's framework build uses the system's PNG, JPEG and zlib instead of its bundled copies; for
# Windows these are the static libraries scripts/windows.sh builds from Debian's source packages
# (found through CMAKE_PREFIX_PATH) and Debian's MinGW zlib.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# the Windows test host in tools/ links them too
set_target_properties(PNG::PNG JPEG::JPEG ZLIB::ZLIB PROPERTIES IMPORTED_GLOBAL TRUE)

function(kv3_link_windows_libraries target)
  target_link_libraries(${target} PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
  # The framework's Windows code warns under MinGW about the system's COM interfaces (no virtual
  # destructors), a few qualifiers and its DirectWrite fallback; those units are not ours to change.
  set(noisy_units
    juce_gui_basics/juce_gui_basics.cpp juce_gui_extra/juce_gui_extra.cpp juce_graphics/juce_graphics.cpp
    juce_audio_devices/juce_audio_devices.cpp juce_audio_processors/juce_audio_processors.cpp)
  list(TRANSFORM noisy_units PREPEND ${JUCE_MODULES_DIR}/)
  set_property(SOURCE ${noisy_units} TARGET_DIRECTORY ${target} APPEND PROPERTY
    COMPILE_OPTIONS -Wno-non-virtual-dtor -Wno-ignored-qualifiers -Wno-cpp)
endfunction()
