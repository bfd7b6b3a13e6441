# Compile options shared by every target of the project.
#
# The solver's results are fixed to the last bit, so floating-point contraction
# and fast-math are off everywhere, and 32-bit x86 does its maths in SSE2.

add_library(verrin_options INTERFACE)
target_compile_options(verrin_options INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wpedantic -Wshadow)
if(VERRIN_WARNINGS_AS_ERRORS)
  target_compile_options(verrin_options INTERFACE -Werror)
endif()

if(VERRIN_SANITIZER STREQUAL "address")
  target_compile_options(verrin_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(verrin_options INTERFACE -fsanitize=address,undefined)
elseif(VERRIN_SANITIZER STREQUAL "thread")
  target_compile_options(verrin_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(verrin_options INTERFACE -fsanitize=thread)
elseif(NOT VERRIN_SANITIZER STREQUAL "")
  message(FATAL_ERROR "VERRIN_SANITIZER must be empty, address or thread")
endif()
