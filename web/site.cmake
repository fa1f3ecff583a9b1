# Lays out the static site beside the program's build output: the page's
# files copied in, site.js (the sizes the loader's progress counts against),
# sw.js stamped with a hash of every file (so a new build is a new service
# worker), the shipped lessons with the record files they need under
# lessons/ (lessons/index.json lists them, read by the lesson module), and a .gz (by zopfli where it
# is installed, else gzip; and .br with Debian's brotli) beside each file for a server that sends
# them as they are.
#   cmake -DSRC=<repo> -DSITE=<site folder> [-DBROTLI=<brotli>] [-DZOPFLI=<zopfli>] -DGZIP=<gzip> -DNODE=<node> -P site.cmake
cmake_policy(SET CMP0057 NEW)
set(page index.html style.css main.js boot.js address.js screen.js files.js access.js touch.js loader.js
    bench.js lab_client.js links.js record_selector.js download.js plots.js bench_worker.js wasm_call.js manifest.webmanifest)
# What only installing the page needs: kept by the service worker once the
# first screen is up, with the lessons, not part of the first screen's files.
set(page_later icon-192.png icon-512.png icon-maskable-512.png)
# The bench's Design panel, fetched when it is first opened (or a link has a
# design), kept so too.
set(design_panel design_form.js)
# The guided lesson's page files, its lab report and its learning platform's
# session, fetched only by a page that shows a lesson
# or the list of lessons: the service worker keeps them once fetched (sw.js).
set(lesson_page lessons.js lesson_follow.js lessons.css lessons.html lesson_index.js report.js report.css scorm.js)
foreach(f ${page} ${page_later} ${lesson_page} rhythm.js ${design_panel} import.js)
  file(COPY_FILE ${SRC}/web/${f} ${SITE}/${f} ONLY_IF_DIFFERENT)
endforeach()
file(COPY_FILE ${SRC}/packaging/ecg-simulator.svg ${SITE}/icon.svg ONLY_IF_DIFFERENT)

# The shipped lessons: each folder's lesson.txt and record files, no pictures
# (cached by the service worker when a lesson fetches them, not on install).
set(lessons "")
set(lesson_names "")
file(GLOB lesson_dirs LIST_DIRECTORIES true ${SRC}/lessons/*)
list(SORT lesson_dirs)
foreach(dir ${lesson_dirs})
  if(NOT IS_DIRECTORY ${dir} OR NOT EXISTS ${dir}/lesson.txt)
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  list(APPEND lesson_names ${name})
  file(MAKE_DIRECTORY ${SITE}/lessons/${name})
  file(GLOB lesson_files ${dir}/lesson.txt ${dir}/*.dat)
  foreach(f ${lesson_files})
    get_filename_component(base ${f} NAME)
    if(base STREQUAL "default.dat")
      continue()
    endif()
    file(COPY_FILE ${f} ${SITE}/lessons/${name}/${base} ONLY_IF_DIFFERENT)
    list(APPEND lessons lessons/${name}/${base})
  endforeach()
endforeach()
# The list of lessons, each read by the lesson module (the parser the
# lesson panel and ecg-tool use), run by Node.
execute_process(COMMAND ${NODE} ${SRC}/web/make_lesson_index.mjs ${SITE} ${lesson_names} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "lessons/index.json: a shipped lesson could not be read (above)")
endif()
list(APPEND lessons lessons/index.json)

# The samples' truth files, beside the samples the program holds: the Rhythm
# view fetches one when it lays out its sample and puts it in the working
# folder; the service worker keeps them after the first screen.
set(sample_truths "")
file(GLOB truth_files ${SRC}/samples/*.json)
list(SORT truth_files)
file(MAKE_DIRECTORY ${SITE}/samples)
foreach(f ${truth_files})
  get_filename_component(base ${f} NAME)
  file(COPY_FILE ${f} ${SITE}/samples/${base} ONLY_IF_DIFFERENT)
  list(APPEND sample_truths samples/${base})
endforeach()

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
# The lesson panel's module, fetched only by a page that opens a lesson: the
# service worker keeps it once fetched, as it keeps the lessons (sw.js).
set(lesson_module ecglesson.js ecglesson.wasm)
# The bench's Rhythm view, fetched only when it is first opened, kept so too.
set(rhythm_view rhythm.js ecgrhythm.js ecgrhythm.wasm)
# The import of a device's recording (a CSV file, a board over Web Serial),
# fetched when the files panel first imports one, kept so too.
set(import_module import.js ecgimport.js ecgimport.wasm)

# The version: a hash of every file but the two written from it.
set(digests "")
foreach(f ${page} ${page_later} ${lesson_page} icon.svg ${lessons} ${program} ${bench} ${lesson_module} ${rhythm_view} ${design_panel} ${sample_truths} ${import_module})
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
# The file types (web/file_types.json): what every server of the site sends
# as a file's Content-Type and which files get a compressed copy.
file(READ ${SRC}/web/file_types.json file_types)
string(JSON type_count LENGTH "${file_types}")
math(EXPR last_type "${type_count} - 1")
set(types_js "")
set(compressed_ext "")
foreach(k RANGE ${last_type})
  string(JSON ext MEMBER "${file_types}" ${k})
  string(JSON mime GET "${file_types}" ${ext} type)
  string(JSON compress GET "${file_types}" ${ext} compress)
  string(APPEND types_js "  \"${ext}\": \"${mime}\",\n")
  if(compress)
    list(APPEND compressed_ext ${ext})
  endif()
endforeach()
set(site_js "// Written by the build (web/site.cmake): the site's version, the sizes of the program's files and the file types (web/file_types.json).\nexport const version = \"${SITE_VERSION}\";\nexport const sizes = {\n${sizes}};\nexport const types = {\n${types_js}};\n")
file(CONFIGURE OUTPUT ${SITE}/site.js.new CONTENT "${site_js}")
file(COPY_FILE ${SITE}/site.js.new ${SITE}/site.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/site.js.new)

# The service worker's lists, as JavaScript array items.
function(js_items out)
  set(listed "")
  foreach(f ${ARGN})
    string(APPEND listed "\"${f}\", ")
  endforeach()
  string(REGEX REPLACE ", $" "" listed "${listed}")
  set(${out} "${listed}" PARENT_SCOPE)
endfunction()
# Every file the page needs, for the service worker to cache.
js_items(SITE_FILES ./ ${page} icon.svg site.js ${program} ${bench})
# And what it keeps after the first screen (or once a page fetched it).
js_items(SITE_KEPT_ON_USE ${page_later} ${lesson_page} ${lesson_module} ${rhythm_view} ${design_panel} ${sample_truths} ${lessons})
# And what it keeps only once a page fetched it: the import's module, which a
# visitor who never imports should not download.
js_items(SITE_ON_USE ${import_module})
configure_file(${SRC}/web/sw.js ${SITE}/sw.js.new @ONLY)
file(COPY_FILE ${SITE}/sw.js.new ${SITE}/sw.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/sw.js.new)

# Each file whose type compresses (the PNGs already are); a file of a type
# the table lacks would go out as no server knows, so it stops the build.
foreach(f ${page} ${page_later} site.js sw.js icon.svg ${lesson_page} ${lessons} ${program} ${bench} ${lesson_module} ${rhythm_view} ${design_panel} ${sample_truths} ${import_module})
  string(REGEX MATCH "\\.[^./]+$" ext ${f})
  string(JSON known ERROR_VARIABLE unknown GET "${file_types}" "${ext}")
  if(unknown)
    message(FATAL_ERROR "${f}: no type for ${ext} in web/file_types.json")
  endif()
  if(NOT ext IN_LIST compressed_ext)
    continue()
  endif()
  set(path ${SITE}/${f})
  if(NOT EXISTS ${path}.gz OR ${path} IS_NEWER_THAN ${path}.gz)
    if(ZOPFLI)
      execute_process(COMMAND ${ZOPFLI} --gzip ${path} RESULT_VARIABLE rc)
    else()
      execute_process(COMMAND ${GZIP} -9 -n -k -f ${path} RESULT_VARIABLE rc)
    endif()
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
