# Debian's hardening flags (dpkg-buildflags with hardening=+all: fortified
# functions, stack protector, format checks, full RELRO with immediate
# binding) for every target of a plain build, the one the package is made
# from, and position-independent executables. The sanitized build keeps its
# own instrumentation, which fortification would blur.

option(QUORVANE_HARDEN "Build with Debian's hardening flags (ignored with QUORVANE_SANITIZE)" ON)

if(QUORVANE_HARDEN AND NOT QUORVANE_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses optimisation and debug information.
    list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g)$")
    set(hardening_${kind} ${flags})
  endforeach()
  # Fortification needs the optimiser; unoptimised, glibc warns, and warnings are errors.
  list(TRANSFORM hardening_CPPFLAGS REPLACE "^(-D_FORTIFY_SOURCE=.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
  add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})

  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS} -fPIE -pie")
endif()
