# Warnings and sanitizers for our own targets (not for third-party code).
add_library(movlark_build_flags INTERFACE)
# Partial aggregate initialisation (Font{name, size}) is idiomatic here, not a mistake.
target_compile_options(movlark_build_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(MOVLARK_WERROR)
  target_compile_options(movlark_build_flags INTERFACE -Werror)
endif()
if(MOVLARK_SANITIZE)
  target_compile_options(movlark_build_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(movlark_build_flags INTERFACE -fsanitize=address,undefined)
endif()
