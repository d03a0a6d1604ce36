# Finds what the Python package needs and sets OMBRIVE_PYTHON's default.
# Debian's interpreter is the one with numpy and pandas; another python3
# first on PATH (pyenv and the like) is not taken unless asked for with
# -DPython3_EXECUTABLE=...
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
      "The Python interpreter the package is built for and tested with")
endif()
find_package(Python3 3.9 QUIET COMPONENTS Interpreter Development.Module NumPy)
if(Python3_FOUND)
  find_package(pybind11 2.6 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(ombrive_python_default ON)
else()
  set(ombrive_python_default OFF)
endif()
option(OMBRIVE_PYTHON "Build the Python package ombrive (needs pybind11, Python 3 and NumPy)"
       ${ombrive_python_default})
if(OMBRIVE_PYTHON AND NOT (Python3_FOUND AND pybind11_FOUND))
  message(FATAL_ERROR "OMBRIVE_PYTHON needs Debian's pybind11-dev, python3-dev and "
                      "python3-numpy (interpreter: ${Python3_EXECUTABLE})")
endif()
if(OMBRIVE_PYTHON)
  # The core's static libraries go into the extension module.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Thread-local data of a module loaded at run time is otherwise allocated
  # on a thread's first use of it, and glibc ends the process when that
  # allocation fails (ulimit -v); in the static block it comes with the
  # thread, whose creation can fail and be answered.
  target_compile_options(ombrive_settings INTERFACE -ftls-model=initial-exec)
  message(STATUS "Python package for ${Python3_EXECUTABLE} (Python ${Python3_VERSION})")
endif()
