# Installation of the desktop program and the Debian package built by CPack:
#
#   cmake --install build --prefix /usr/local    # or
#   cd build && cpack -G DEB                     # starsim_<version>_<arch>.deb
#
# The programs themselves are installed where they are defined (bin/); this
# adds the menu entry and the icons. packaging/starsim.png is the SVG drawn at
# 64 x 64 (ImageMagick: convert -background none -density 96 starsim.svg
# -resize 64x64 -depth 8 -strip PNG32:starsim.png).
if(NOT STARSIM_DESKTOP)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/starsim.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/starsim.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/starsim.png DESTINATION share/icons/hicolor/64x64/apps)

set(STARSIM_PACKAGE_MAINTAINER "starsim developers <starsim@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME starsim)
set(CPACK_PACKAGE_VENDOR "starsim developers")
set(CPACK_PACKAGE_CONTACT "${STARSIM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of a flat star system")
set(CPACK_PACKAGE_DESCRIPTION [[
A heavy central star and up to 1000 stars orbit under their mutual
Newtonian gravity; stars that come too close merge. The desktop program
plots the orbits as coloured trails and lists the star masses.
starsim-batch runs the same simulation without a display and writes the
final state as JSON and the picture as PNG. The Python package starsim
runs it from Python: runs as objects, numpy arrays, sweeps on Dask.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STARSIM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps (package dpkg-dev). Qt loads its
# platform plugins at run time, so no linked library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
if(STARSIM_PYTHON)
  # The extension is built for one minor version of Debian's python3.
  string(REPLACE "." ";" python_version "${STARSIM_PYTHON_VERSION}")
  list(GET python_version 0 python_major)
  list(GET python_version 1 python_minor)
  math(EXPR python_next "${python_minor} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", python3 (>= ${STARSIM_PYTHON_VERSION}), python3 (<< ${python_major}.${python_next}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas, python3-distributed, python3-matplotlib")
endif()
include(CPack)
