# Sanitizer builds instrument everything: the plug-in, the framework compiled into it, the test hosts
# and the tools, so that a fault anywhere in a test run is reported. Line tables (-g1) are all the
# reports need, at a fraction of the compile time of full debug information.
if(KV3_SANITIZE_THREAD AND KV3_SANITIZE_ADDRESS)
  message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer need separate builds")
endif()

if(KV3_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -g1 -O1)
  add_link_options(-fsanitize=thread)
endif()

if(KV3_SANITIZE_ADDRESS)
  # every report is fatal: no recovery after undefined behaviour
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KV3_SANITIZE_THREAD OR KV3_SANITIZE_ADDRESS)
  set(KV3_SANITIZED ON)
else()
  set(KV3_SANITIZED OFF)
endif()

# The undefined-behaviour checks are for our own code: the framework's module units, which take most of
# the build's time and whose code we do not change, get AddressSanitizer only.
function(kv3_framework_units_address_checks_only target)
  if(KV3_SANITIZE_ADDRESS)
    file(GLOB units ${JUCE_MODULES_DIR}/*/*.cpp)
    set_property(SOURCE ${units} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
  endif()
endfunction()
