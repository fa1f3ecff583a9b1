# Lays out the static site beside the program's build output: the page's
# files copied in, site.js (the sizes the loader's progress counts against),
# sw.js stamped with a hash of every file (so a new build is a new service
# worker), and a .gz (and .br with Debian's brotli) beside each file for a
# server that sends them as they are.
#   cmake -DSRC=<repo> -DSITE=<site folder> [-DBROTLI=<brotli>] -DGZIP=<gzip> -P site.cmake
set(page index.html style.css main.js screen.js files.js access.js touch.js loader.js
    bench.js plots.js bench_worker.js manifest.webmanifest icon-192.png icon-512.png)
foreach(f ${page})
  file(COPY_FILE ${SRC}/web/${f} ${SITE}/${f} ONLY_IF_DIFFERENT)
endforeach()
file(COPY_FILE ${SRC}/packaging/ecg-simulator.svg ${SITE}/icon.svg ONLY_IF_DIFFERENT)

# The bench's plotting library, as npm installed it from the lock file
# (make web runs npm ci), with its licence line.
set(chartist ${SRC}/node_modules/chartist)
if(NOT EXISTS ${chartist}/dist/index.umd.js)
  message(FATAL_ERROR "${chartist}: not installed; run npm ci in ${SRC} (make web does)")
endif()
file(READ ${chartist}/package.json chartist_package)
string(JSON chartist_version GET "${chartist_package}" version)
file(READ ${chartist}/dist/index.umd.js chartist_js)
set(chartist_js "/* Chartist ${chartist_version} (https://github.com/chartist-js/chartist), Copyright (c) 2013 Gion Kunz, MIT licence. */\n${chartist_js}")
file(WRITE ${SITE}/chartist.js.new "${chartist_js}")
file(COPY_FILE ${SITE}/chartist.js.new ${SITE}/chartist.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/chartist.js.new)

set(program ecgsim.js ecgsim.wasm ecgsim.data)
# The bench's lab module and plotting library, fetched once the program runs.
set(bench ecglab.js ecglab.wasm chartist.js)

# The version: a hash of every file but the two written from it.
set(digests "")
foreach(f ${page} icon.svg ${program} ${bench})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND digests "${h}")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)

set(sizes "")
foreach(f ${program})
  file(SIZE ${SITE}/${f} n)
  string(APPEND sizes "  \"${f}\": ${n},\n")
endforeach()
set(site_js "// Written by the build (web/site.cmake): the site's version and the sizes of the program's files.\nexport const version = \"${SITE_VERSION}\";\nexport const sizes = {\n${sizes}};\n")
file(CONFIGURE OUTPUT ${SITE}/site.js.new CONTENT "${site_js}")
file(COPY_FILE ${SITE}/site.js.new ${SITE}/site.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/site.js.new)

# Every file the page needs, for the service worker to cache.
set(listed "")
foreach(f ./ ${page} icon.svg site.js ${program} ${bench})
  string(APPEND listed "\"${f}\", ")
endforeach()
string(REGEX REPLACE ", $" "" SITE_FILES "${listed}")
configure_file(${SRC}/web/sw.js ${SITE}/sw.js.new @ONLY)
file(COPY_FILE ${SITE}/sw.js.new ${SITE}/sw.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/sw.js.new)

# Text and program files compress; the PNGs already are.
foreach(f index.html style.css main.js screen.js files.js access.js touch.js loader.js bench.js plots.js
          bench_worker.js site.js sw.js manifest.webmanifest icon.svg ${program} ${bench})
  set(path ${SITE}/${f})
  if(NOT EXISTS ${path}.gz OR ${path} IS_NEWER_THAN ${path}.gz)
    execute_process(COMMAND ${GZIP} -9 -n -k -f ${path} RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "gzip ${f} failed")
    endif()
  endif()
  if(BROTLI AND (NOT EXISTS ${path}.br OR ${path} IS_NEWER_THAN ${path}.br))
    execute_process(COMMAND ${BROTLI} -q 11 -f -k -o ${path}.br ${path} RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "brotli ${f} failed")
    endif()
  endif()
endforeach()
