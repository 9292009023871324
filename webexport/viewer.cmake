# The zoomable page's viewer, embedded in the engine's resources. It is fetched at build time from
# the npm registry at a pinned version, and its archive must match the checksum below before
# anything of it is used: a changed archive stops the build. TESRA_VIEWER_ARCHIVE may name the
# archive already on disk (a build without network); it is held to the same checksum.
#
# Everything that embeds the files depends on tesra_viewer_fetch, so that a parallel build from a
# clean tree never reads them before they are complete.

set(TESRA_VIEWER_VERSION 5.0.1)
set(TESRA_VIEWER_SHA512
    6bf863a2e5bd8b751f5b14400d560dd8cc918573069c4ef1f5554beffe235c27032c5c8ee14339a38452b58b6a6b905f687c3fc0c340683d966f1405f1fd6926)
set(TESRA_VIEWER_ARCHIVE "" CACHE FILEPATH "The viewer's npm archive, when the build may not fetch it")

set(viewer_dir ${CMAKE_CURRENT_BINARY_DIR}/viewer)
set(viewer_script ${viewer_dir}/openseadragon.min.js)
set(viewer_licence ${viewer_dir}/openseadragon-LICENSE.txt)
find_program(TESRA_NPM npm)
if(NOT TESRA_NPM AND NOT TESRA_VIEWER_ARCHIVE)
    message(FATAL_ERROR "npm is needed to fetch the page viewer (scripts/install-deps.sh installs it), "
                        "or TESRA_VIEWER_ARCHIVE must name its archive")
endif()
add_custom_command(
    OUTPUT ${viewer_script} ${viewer_licence}
    COMMAND ${CMAKE_COMMAND}
            -DNPM=${TESRA_NPM} -DVERSION=${TESRA_VIEWER_VERSION} -DSHA512=${TESRA_VIEWER_SHA512}
            -DARCHIVE=${TESRA_VIEWER_ARCHIVE} -DOUT=${viewer_dir}
            -P ${CMAKE_SOURCE_DIR}/webexport/viewer-fetch.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/webexport/viewer-fetch.cmake ${CMAKE_SOURCE_DIR}/webexport/viewer.cmake
    COMMENT "Fetching the page viewer ${TESRA_VIEWER_VERSION}"
    VERBATIM)
add_custom_target(tesra_viewer_fetch DEPENDS ${viewer_script} ${viewer_licence})

set_source_files_properties(${viewer_script} PROPERTIES QT_RESOURCE_ALIAS openseadragon.min.js GENERATED TRUE)
set_source_files_properties(${viewer_licence} PROPERTIES QT_RESOURCE_ALIAS openseadragon-LICENSE.txt GENERATED TRUE)
qt_add_resources(tesra_engine tesra_viewer
    PREFIX /viewer
    FILES ${viewer_script} ${viewer_licence}
    OUTPUT_TARGETS viewer_resource_targets)
add_dependencies(tesra_engine tesra_viewer_fetch)
foreach(target ${viewer_resource_targets})
    add_dependencies(${target} tesra_viewer_fetch)
endforeach()
# The package carries the licence in its copyright file (packaging/copyright), which a test holds
# to the licence embedded here.
