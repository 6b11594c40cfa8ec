# Installing and packaging: install rules for the program, its desktop entry, icons and
# documents, and the Debian package CPack makes from them (scripts/package.sh runs it on a
# release build). The package information comes from the configuration compiled into the
# program, so the package and the program never disagree about name or version.

include(GNUInstallDirs)

# The configuration compiled in: config/ of the checkout, or of KESTRUNE_CONFIG_ROOT when that
# names another folder holding a config/ (a build for another update host or signing key).
set(KESTRUNE_CONFIG_ROOT "" CACHE PATH "A folder whose config/ replaces the checkout's config/")
set(kestrune_config_dir ${CMAKE_SOURCE_DIR}/config)
if(KESTRUNE_CONFIG_ROOT)
  set(kestrune_config_dir ${KESTRUNE_CONFIG_ROOT}/config)
  # Folders given with -iquote are searched before every -I folder for "config/..." includes.
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/lib/generated_context.cpp APPEND
               PROPERTY COMPILE_OPTIONS -iquote ${KESTRUNE_CONFIG_ROOT})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                       ${kestrune_config_dir}/application.hpp)
file(READ ${kestrune_config_dir}/application.hpp kestrune_configuration)

# kestrune_config_strings(<variable> <name>): the string literals of the configuration's
# declaration of <name>, as a list.
function(kestrune_config_strings variable name)
  string(REGEX MATCH "[ \t\n]${name} =[^;]*;" declaration "${kestrune_configuration}")
  string(REGEX MATCHALL "\"[^\"]*\"" literals "${declaration}")
  if(NOT literals)
    message(FATAL_ERROR "config/application.hpp declares no `${name}`")
  endif()
  list(TRANSFORM literals REPLACE "^\"(.*)\"$" "\\1")
  set(${variable} "${literals}" PARENT_SCOPE)
endfunction()

# kestrune_config_text(<variable> <name>): the text of <name>, its literals joined.
function(kestrune_config_text variable name)
  kestrune_config_strings(literals ${name})
  list(JOIN literals "" text)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

kestrune_config_text(kestrune_product_name product_name)
kestrune_config_text(kestrune_version version)
kestrune_config_text(kestrune_identifier identifier)
kestrune_config_text(kestrune_package_name package_name)
kestrune_config_text(kestrune_authors authors)
kestrune_config_text(kestrune_description description)
kestrune_config_text(kestrune_updater_endpoint updater_endpoint)
kestrune_config_text(kestrune_updater_pubkey updater_pubkey)
kestrune_config_strings(kestrune_bundle_icons bundle_icons)

# The maintainer as "Name <address>"; the configuration's authors are the name when only
# "<address>" is given, and all of it when nothing is.
set(KESTRUNE_PACKAGE_MAINTAINER "" CACHE STRING "The Debian package's maintainer")
set(kestrune_maintainer "${KESTRUNE_PACKAGE_MAINTAINER}")
if(NOT kestrune_maintainer OR kestrune_maintainer MATCHES "^<")
  string(STRIP "${kestrune_authors} ${kestrune_maintainer}" kestrune_maintainer)
endif()

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(kestrune_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${kestrune_package_name})

install(TARGETS kestrune-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry, named after the application's identifier, as desktops expect.
set(kestrune_program kestrune-desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop-entry.in
               ${packaging_out}/${kestrune_identifier}.desktop @ONLY)
install(FILES ${packaging_out}/${kestrune_identifier}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The PNG icons of the icon list go into the hicolor theme at their size: a file named
# "<n>x<n>@<s>x.png" holds an n-pixel icon drawn at scale s. The other formats (icns, ico)
# are not used on Linux.
foreach(icon ${kestrune_bundle_icons})
  if(NOT icon MATCHES "\\.png$")
    continue()
  endif()
  set(icon_file ${CMAKE_SOURCE_DIR}/${icon})
  file(READ ${icon_file} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 8 width)
  string(SUBSTRING "${header}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  set(scale 1)
  if(icon MATCHES "@([0-9]+)x\\.png$")
    set(scale ${CMAKE_MATCH_1})
  endif()
  math(EXPR size "${width} / ${scale}")
  math(EXPR drawn "${size} * ${scale}")
  if(NOT header MATCHES "^89504e470d0a1a0a" OR NOT width EQUAL height OR NOT width EQUAL drawn)
    message(FATAL_ERROR "${icon} is not a square PNG icon of a whole size at scale ${scale}")
  endif()
  set(theme_folder ${size}x${size})
  if(scale GREATER 1)
    string(APPEND theme_folder "@${scale}")
  endif()
  install(FILES ${icon_file} RENAME ${kestrune_identifier}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${theme_folder}/apps)
endforeach()

# The manual page and the changelog, compressed as Debian's documents are (no time stamp in
# the gzip header). The changelog holds this release's entry, dated when it is configured
# (SOURCE_DATE_EPOCH, when set, fixes that date).
string(TIMESTAMP kestrune_release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KESTRUNE_RELEASE_NOTES "" CACHE STRING
    "This release's notes for the changelog (empty: the product's name and version)")
set(kestrune_release_notes "${KESTRUNE_RELEASE_NOTES}")
if(NOT kestrune_release_notes)
  set(kestrune_release_notes "${kestrune_product_name} ${kestrune_version}.")
endif()
string(REPLACE "\n" "\n    " kestrune_changelog_notes "${kestrune_release_notes}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${packaging_out}/changelog @ONLY)
set(kestrune_manual ${CMAKE_CURRENT_LIST_DIR}/kestrune-desktop.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrune_manual})
foreach(document ${packaging_out}/changelog ${kestrune_manual})
  get_filename_component(name ${document} NAME)
  execute_process(COMMAND gzip -9nc INPUT_FILE ${document} OUTPUT_FILE ${packaging_out}/${name}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${packaging_out}/kestrune-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${kestrune_doc_dir})

# What scripts/package.sh reads to make the update package and its document.
file(WRITE ${packaging_out}/updater_endpoint "${kestrune_updater_endpoint}")
file(WRITE ${packaging_out}/updater_pubkey "${kestrune_updater_pubkey}")
file(WRITE ${packaging_out}/release_notes "${kestrune_release_notes}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${kestrune_package_name})
set(CPACK_PACKAGE_VERSION ${kestrune_version})
set(CPACK_PACKAGE_VENDOR ${kestrune_authors})
set(CPACK_PACKAGE_CONTACT ${kestrune_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${kestrune_description})
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends is computed from the program's shared libraries; vault search runs ripgrep.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ripgrep)
include(CPack)
