# Warnings for the project's own code (the framework's sources keep their own flags).
add_library(kv3_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kv3_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    -Wno-missing-field-initializers)
elseif(MSVC)
  target_compile_options(kv3_warnings INTERFACE /W4)
endif()
