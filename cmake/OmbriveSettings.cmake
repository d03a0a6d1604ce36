# Shared compile settings: every project target links ombrive_settings so the
# warning set and the floating-point rules are the same everywhere.
add_library(ombrive_settings INTERFACE)
target_compile_features(ombrive_settings INTERFACE cxx_std_20)
target_compile_options(ombrive_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow
  # The model's results are defined to the bit: no contraction into FMA and
  # no reassociation, whatever the optimisation level.
  -ffp-contract=off -fno-fast-math)
# g++ 12 at -O3 reports overlapping copies inside std::string's own inlined
# code (a known false positive of that compiler), on lines that only append.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ombrive_settings INTERFACE -Wno-restrict)
endif()
if(OMBRIVE_WERROR)
  target_compile_options(ombrive_settings INTERFACE -Werror)
endif()
if(OMBRIVE_SANITIZE)
  target_compile_options(ombrive_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    # The instrumentation makes g++ 12 see uninitialised reads inside the
    # standard library (std::regex, std::function) that are not there.
    -Wno-maybe-uninitialized)
  target_link_options(ombrive_settings INTERFACE -fsanitize=address,undefined)
endif()
if(OMBRIVE_TSAN)
  if(OMBRIVE_SANITIZE)
    message(FATAL_ERROR "OMBRIVE_TSAN and OMBRIVE_SANITIZE cannot be combined")
  endif()
  target_compile_options(ombrive_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ombrive_settings INTERFACE -fsanitize=thread)
endif()
if(OMBRIVE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OMBRIVE_FUZZ needs clang (libFuzzer): configure with "
                        "-DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  # Coverage instrumentation for every library; only the fuzz targets link
  # the libFuzzer driver itself.
  target_compile_options(ombrive_settings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  target_link_options(ombrive_settings INTERFACE -fsanitize=address,undefined)
endif()
