# kestrom_app_assets: the manifest's values, read here at configure time, and the
# embedded web interface, generated at build time from dist/ by scripts/embed_assets.py.
# The manifest's values take names of their own (KESTROM_MANIFEST_*): a plain variable named like
# a cache variable would hide the value given with -D.

function(kestrom_manifest_get out)
  string(JSON value GET "${KESTROM_MANIFEST_JSON}" ${ARGN})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(kestrom_manifest_bool out)
  string(JSON value GET "${KESTROM_MANIFEST_JSON}" ${ARGN})
  if(value)
    set(${out} true PARENT_SCOPE)
  else()
    set(${out} false PARENT_SCOPE)
  endif()
endfunction()

kestrom_manifest_get(KESTROM_PRODUCT_NAME productName)
kestrom_manifest_get(KESTROM_IDENTIFIER identifier)
kestrom_manifest_get(KESTROM_MANIFEST_UPDATE_ENDPOINT plugins updater endpoints 0)
kestrom_manifest_get(KESTROM_MANIFEST_UPDATE_PUBKEY plugins updater pubkey)
kestrom_manifest_get(KESTROM_WINDOW_LABEL app windows 0 label)
kestrom_manifest_get(KESTROM_WINDOW_TITLE app windows 0 title)
kestrom_manifest_get(KESTROM_WINDOW_PAGE app windows 0 url)
kestrom_manifest_get(KESTROM_WINDOW_WIDTH app windows 0 width)
kestrom_manifest_get(KESTROM_WINDOW_HEIGHT app windows 0 height)
kestrom_manifest_get(KESTROM_WINDOW_MIN_WIDTH app windows 0 minWidth)
kestrom_manifest_get(KESTROM_WINDOW_MIN_HEIGHT app windows 0 minHeight)
kestrom_manifest_bool(KESTROM_WINDOW_CENTER app windows 0 center)
kestrom_manifest_bool(KESTROM_WINDOW_RESIZABLE app windows 0 resizable)
kestrom_manifest_bool(KESTROM_WINDOW_VISIBLE app windows 0 visible)

set(KESTROM_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/src/desktop/assets/app_manifest_values.hpp.in
  ${KESTROM_GENERATED_DIR}/app_manifest_values.hpp @ONLY)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KESTROM_BROTLI brotli REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

# Runs on every build: the script rebuilds a stale dist/ (or fails when it cannot) and
# rewrites the generated source only when dist/ or the icon changed.
set(KESTROM_EMBEDDED_SOURCE ${KESTROM_GENERATED_DIR}/embedded_assets.cpp)
add_custom_target(kestrom_embed_assets
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/embed_assets.py
    --source-dir ${CMAKE_SOURCE_DIR} --out ${KESTROM_EMBEDDED_SOURCE} --brotli ${KESTROM_BROTLI}
  BYPRODUCTS ${KESTROM_EMBEDDED_SOURCE}
  COMMENT "Checking the embedded web interface"
  VERBATIM)

add_library(kestrom_app_assets STATIC
  ${CMAKE_SOURCE_DIR}/src/desktop/assets/app_manifest.cpp
  ${KESTROM_EMBEDDED_SOURCE})
add_dependencies(kestrom_app_assets kestrom_embed_assets)
target_include_directories(kestrom_app_assets
  PUBLIC ${CMAKE_SOURCE_DIR}/src
  PRIVATE ${KESTROM_GENERATED_DIR})
target_link_libraries(kestrom_app_assets PUBLIC kestrom_records PRIVATE PkgConfig::BROTLIDEC)
