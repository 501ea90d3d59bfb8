# Debian packages, made by `cpack -G DEB` from the install components:
#   runtime            -> libscalbf1     the shared library and its soname link
#   development        -> libscalbf-dev  header, static library, .so link, CMake
#                                        package, pkg-config file, section 3 page
#   tools and verifier -> scalbf-tools   scalbf-probe, scalbf-exhaustive,
#                                        scalbf-check-binary and their pages,
#                                        those of them built
# Only a tree configured with SCALBF_DEBIAN_PACKAGES=ON and the prefix /usr
# is packaged (scripts/package.sh makes one); other trees are left untouched.
option(SCALBF_DEBIAN_PACKAGES "Configure the tree for Debian packages (prefix /usr)" OFF)
if(NOT SCALBF_DEBIAN_PACKAGES)
  return()
endif()
if(NOT SCALBF_INSTALL)
  message(FATAL_ERROR "SCALBF_DEBIAN_PACKAGES needs SCALBF_INSTALL=ON: the packages are "
                      "made of what is installed")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR NOT CMAKE_LIBRARY_ARCHITECTURE
   OR NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  message(FATAL_ERROR "Debian packages need CMAKE_INSTALL_PREFIX=/usr and the multiarch "
                      "CMAKE_INSTALL_LIBDIR=lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
set(SCALBF_PACKAGE_CONTACT "scalbf developers <scalbf-devel@lists.example.org>" CACHE STRING
  "Maintainer field of the Debian packages")

# The tools built, which scalbf-tools carries: the binary check where it is
# installed (tools/check_binary/CMakeLists.txt).
set(packaged_tools "")
foreach(tool scalbf-probe scalbf-exhaustive)
  if(TARGET ${tool})
    list(APPEND packaged_tools ${tool})
  endif()
endforeach()
if(scalbf_install_checker)
  list(APPEND packaged_tools scalbf-check-binary)
endif()

# The library lands in the system's library directory, which the loader
# searches anyway: a packaged program carries no RUNPATH.
foreach(tool IN LISTS packaged_tools)
  get_target_property(type ${tool} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_property(TARGET ${tool} PROPERTY INSTALL_RPATH "")
  endif()
endforeach()
# The library calls into libm alone, and --as-needed would drop libc; Debian
# wants every shared library to name libc, for its symbol versions.
target_link_libraries(scalbf PRIVATE "-Wl,--push-state,--no-as-needed,-lc,--pop-state")

# Each package carries the project's license as its copyright file and a
# changelog, both under /usr/share/doc/PACKAGE.
set(debian_docs ${PROJECT_BINARY_DIR}/debian-docs)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_text}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_body "${license_body}")
file(WRITE ${debian_docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: scalbf

Files: *
Copyright: 2026 The scalbf developers
License: Expat
 ${license_body}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${debian_docs}/changelog
"scalbf (${PROJECT_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}.

 -- ${SCALBF_PACKAGE_CONTACT}  ${changelog_date}
")
find_program(SCALBF_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${debian_docs}/changelog.gz
  COMMAND ${SCALBF_GZIP} -9nfk ${debian_docs}/changelog
  DEPENDS ${debian_docs}/changelog VERBATIM)
add_custom_target(scalbf_debian_docs ALL DEPENDS ${debian_docs}/changelog.gz)

set(package_names libscalbf1 libscalbf-dev)
set(package_components runtime development)
if(packaged_tools)
  list(APPEND package_names scalbf-tools)
  list(APPEND package_components tools)
endif()
foreach(name component IN ZIP_LISTS package_names package_components)
  install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
endforeach()

# The Debian architecture of the target, natively and when cross building.
execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${package_components})
if(TARGET scalbf-exhaustive OR scalbf_install_checker)
  list(APPEND CPACK_COMPONENTS_ALL verifier)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SCALBF_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Installed files belong to root and keep plain permissions.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The summary is each package's own first description line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(long_description
"scalbf provides __ieee754_scalbf(x, fn), which scales a binary32 x by 2**fn
where the exponent fn is itself a binary32 value. Every special case (NaN
operands, infinite or fractional exponents, exponents beyond +-65000) is
settled by the routine; the ordinary case is handed to the C library's
scalbnf. Results follow the calling thread's rounding direction and raise
exactly the IEEE 754 exception flags of the operations involved.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"binary32 scaling by a binary32 power of two - shared library
${long_description}

This package contains the shared library.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libscalbf1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"binary32 scaling by a binary32 power of two - development files
${long_description}

This package contains the header, the static library, the CMake package,
the pkg-config file and the manual page of the routine.")

# scalbf-tools is the package of the component group "tools": the probe's
# component and the verifier's.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION math)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libscalbf1 (>= ${PROJECT_VERSION})")
# The binary check runs under the system's Python with its z3 module and
# reads code with GNU binutils: the system's own, or a cross target's
# (binutils-TRIPLET).
if(scalbf_install_checker)
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", python3, python3-z3, binutils")
endif()
set(tool_paragraphs "")
set(tool_names "")
if(TARGET scalbf-probe)
  list(APPEND tool_names probe)
  list(APPEND tool_paragraphs "scalbf-probe prints the result and the exception flags of one call in
each rounding direction.")
endif()
if(TARGET scalbf-exhaustive)
  list(APPEND tool_names verifier)
  list(APPEND tool_paragraphs "scalbf-exhaustive checks the installed library with this system's rintf
and scalbnf against an exact model, call by call, over every bit pattern
of one operand.  With --quick it takes every class of both operands,
strided, in about a minute on one core.")
endif()
if(scalbf_install_checker)
  list(APPEND tool_names "binary check")
  list(APPEND tool_paragraphs "scalbf-check-binary reads the machine code of __ieee754_scalbf in a
shared object, this package's library or a math library that takes in the
routine, and checks that x is read only by the NaN test, the multiply,
the divide and the hand-over to scalbnf.  It names every function the
routine calls.")
endif()
# "probe, verifier and binary check"
list(POP_BACK tool_names last_tool)
list(JOIN tool_names ", " tool_names)
if(tool_names)
  string(APPEND tool_names " and ")
endif()
string(APPEND tool_names "${last_tool}")
list(JOIN tool_paragraphs "\n\n" tool_paragraphs)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"binary32 scaling by a binary32 power of two - ${tool_names}
${long_description}

${tool_paragraphs}")

# dpkg-shlibdeps computes the C library dependencies natively; it knows no
# cross sysroot, so scripts/package.sh computes them for a cross build from
# the shlibs files of Debian's cross library packages.  The probe's own
# libscalbf.so.1 is found in the build tree and left to the dependency above.
if(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  get_target_property(library_build_dir scalbf BINARY_DIR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_build_dir})
endif()

include(CPack)
cpack_add_component_group(tools)
cpack_add_component(tools GROUP tools)
cpack_add_component(verifier GROUP tools)
