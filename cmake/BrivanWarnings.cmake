# One interface target carries the warning and sanitizer flags; every target links it.
add_library(brivan_warnings INTERFACE)
target_compile_options(brivan_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(BRIVAN_WERROR)
  target_compile_options(brivan_warnings INTERFACE -Werror)
endif()
if(BRIVAN_SANITIZE)
  target_compile_options(brivan_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brivan_warnings INTERFACE -fsanitize=address,undefined)
endif()

# Puts an executable into the program folder.
function(brivan_program_output target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIVAN_PROGRAM_DIR})
endfunction()
