# Builds the page (web/, TypeScript) into out/ with npm. Dependencies are installed again
# only when node_modules is missing or the lock file changed.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(KESTRUNE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(KESTRUNE_PAGE_DIR ${CMAKE_SOURCE_DIR}/out)
set(kestrune_npm_stamp ${KESTRUNE_WEB_DIR}/node_modules/.package-lock.json)

add_custom_command(
  OUTPUT ${kestrune_npm_stamp}
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${kestrune_npm_stamp}
  DEPENDS ${KESTRUNE_WEB_DIR}/package-lock.json ${KESTRUNE_WEB_DIR}/package.json
  WORKING_DIRECTORY ${KESTRUNE_WEB_DIR}
  COMMENT "Installing the page's npm packages"
  VERBATIM)

file(GLOB_RECURSE kestrune_web_sources CONFIGURE_DEPENDS
     ${KESTRUNE_WEB_DIR}/src/*.ts ${KESTRUNE_WEB_DIR}/src/*.css)
add_custom_command(
  OUTPUT ${KESTRUNE_PAGE_DIR}/index.html
  COMMAND ${NPM_EXECUTABLE} run --silent build
  DEPENDS ${kestrune_npm_stamp} ${kestrune_web_sources} ${KESTRUNE_WEB_DIR}/index.html
          ${KESTRUNE_WEB_DIR}/vite.config.ts ${KESTRUNE_WEB_DIR}/tsconfig.json
  WORKING_DIRECTORY ${KESTRUNE_WEB_DIR}
  COMMENT "Building the page into out/"
  VERBATIM)

add_custom_target(kestrune_page ALL DEPENDS ${KESTRUNE_PAGE_DIR}/index.html)

# The program embeds out/: its asset table is made after, and again whenever, the page is built.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/embedded_asset_data.cpp APPEND
                   DEPENDS ${KESTRUNE_PAGE_DIR}/index.html)
