# cmake -DNPM=... -DVERSION=... -DSHA512=... [-DARCHIVE=...] -DOUT=dir -P viewer-fetch.cmake
# Fetches the viewer's npm archive (or takes ARCHIVE), checks its SHA-512 and extracts the
# minified script and the licence into OUT. Every file is written beside its name and renamed, so
# an interrupted build never leaves a file that looks complete.
set(work ${OUT}/fetch)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
if(ARCHIVE)
    set(archive ${ARCHIVE})
else()
    execute_process(
        COMMAND ${NPM} pack --silent --pack-destination ${work} openseadragon@${VERSION}
        WORKING_DIRECTORY ${work}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "npm pack openseadragon@${VERSION} failed (${status}): ${errors}")
    endif()
    set(archive ${work}/openseadragon-${VERSION}.tgz)
endif()
if(NOT EXISTS ${archive})
    message(FATAL_ERROR "the viewer's archive ${archive} is missing")
endif()
file(SHA512 ${archive} actual)
if(NOT actual STREQUAL SHA512)
    message(FATAL_ERROR "the viewer's archive ${archive} does not have the expected SHA-512:\n"
                        "  expected ${SHA512}\n  found    ${actual}")
endif()
file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${work}/unpacked
     PATTERNS package/build/openseadragon/openseadragon.min.js package/LICENSE.txt)
foreach(pair "build/openseadragon/openseadragon.min.js=openseadragon.min.js" "LICENSE.txt=openseadragon-LICENSE.txt")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(NOT EXISTS ${work}/unpacked/package/${from})
        message(FATAL_ERROR "the viewer's archive holds no ${from}")
    endif()
    file(COPY_FILE ${work}/unpacked/package/${from} ${OUT}/${to}.part)
    file(RENAME ${OUT}/${to}.part ${OUT}/${to})
endforeach()
file(REMOVE_RECURSE ${work})
