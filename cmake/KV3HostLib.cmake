# A static library of the framework's modules with VST3 and LV2 hosting switched on, shared by the
# console tools and the host tests that load the built bundle as a DAW does.
function(kv3_add_host_library name)
  add_library(${name} STATIC)
  target_link_libraries(${name}
    PRIVATE juce::juce_audio_processors juce::juce_audio_formats juce::juce_dsp
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_definitions(${name}
    PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
           JUCE_USE_FLAC=1 JUCE_INCLUDE_FLAC_CODE=0 JUCE_USE_OGGVORBIS=0 JUCE_STANDALONE_APPLICATION=1
           JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_USE_XRANDR=0 JUCE_USE_XINERAMA=0
    INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KV3_FLAC REQUIRED IMPORTED_TARGET flac)
  target_link_libraries(${name} PUBLIC PkgConfig::KV3_FLAC)
  # the framework's graphics code needs the system image libraries, which a static library does not carry
  if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(${name} INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  endif()
  # GCC 12 reports a false dangling-pointer warning inside the framework's listener lists.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # The framework's FLAC reader shifts negative samples left (defined from C++20 on, and by GCC);
  # keep that one check out of the sanitizer build so the reader can be tested at all.
  if(KV3_SANITIZE_ADDRESS)
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
      PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
  endif()
  kv3_framework_units_address_checks_only(${name})
endfunction()
