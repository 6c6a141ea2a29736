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
# lld links the large sanitizer executables several times faster than the default linker (about 4 s
# against 23 s for the largest test executable), and CI links a dozen of them on two cores.
find_program(MOVLARK_LLD ld.lld)
if(MOVLARK_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_link_options(movlark_build_flags INTERFACE -fuse-ld=lld)
endif()
# Debug builds carry debug information in every test executable: compressed sections keep the
# sanitizer build a fraction of its size on disk, while gdb and the sanitizers' symbolizer read
# them as before.
target_compile_options(movlark_build_flags INTERFACE $<$<CONFIG:Debug>:-gz>)
target_link_options(movlark_build_flags INTERFACE $<$<CONFIG:Debug>:-Wl,--compress-debug-sections=zlib>)
if(MOVLARK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MOVLARK_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  # Coverage for libFuzzer without its main(); the harness executables link the fuzzer itself.
  # Undefined behaviour aborts so that the fuzzer records it as a finding.
  target_compile_options(movlark_build_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(movlark_build_flags INTERFACE -fsanitize=address,undefined)
endif()
