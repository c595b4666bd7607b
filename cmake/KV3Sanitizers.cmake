# Sanitizer builds instrument everything: the plug-in, the framework compiled into it, the test hosts
# and the tools, so that a fault anywhere in a test run is reported.
if(KV3_SANITIZE_THREAD AND KV3_SANITIZE_ADDRESS)
  message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer need separate builds")
endif()

if(KV3_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -g -O1)
  add_link_options(-fsanitize=thread)
endif()

if(KV3_SANITIZE_ADDRESS)
  # every report is fatal: no recovery after undefined behaviour
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KV3_SANITIZE_THREAD OR KV3_SANITIZE_ADDRESS)
  set(KV3_SANITIZED ON)
else()
  set(KV3_SANITIZED OFF)
endif()
