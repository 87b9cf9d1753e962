# Builds the page the app serves from the page's sources: one script instead
# of the tree of modules (the backdrop's classic script first, then every
# module from app.js bundled by esbuild) and the style sheet inside the
# document. The page then starts with one document and one script request
# instead of about fifty, and paints styled from its first frame.
#
# Inputs: ESBUILD (the program), ROOT (frontend/), OUT (the folder to write),
# EXTRA (files copied as they are, relative to ROOT, separated by ",").
execute_process(
  COMMAND ${ESBUILD} ${ROOT}/app.js --bundle --format=esm --target=es2022 --log-level=warning
          --outfile=${OUT}/app.bundle.js
  RESULT_VARIABLE bundled)
if(NOT bundled EQUAL 0)
  message(FATAL_ERROR "esbuild could not bundle the page's modules")
endif()
file(READ ${ROOT}/theme-backdrop.js backdrop)
file(READ ${OUT}/app.bundle.js modules)
file(REMOVE ${OUT}/app.bundle.js)
set(script "${backdrop}\n${modules}")

file(READ ${ROOT}/index.html html)
file(READ ${ROOT}/app.css css)
set(link "<link rel=\"stylesheet\" href=\"/app.css\">")
set(classic "<script defer src=\"/theme-backdrop.js\"></script>\n")
string(FIND "${html}" "${link}" linkAt)
string(FIND "${html}" "${classic}" classicAt)
if(linkAt LESS 0 OR classicAt LESS 0)
  message(FATAL_ERROR "index.html no longer links app.css and theme-backdrop.js as the bundling expects")
endif()
string(REPLACE "${link}" "<style>\n${css}</style>" html "${html}")
string(REPLACE "${classic}" "" html "${html}")

function(write_if_changed path text)
  file(WRITE ${path}.tmp "${text}")
  file(COPY_FILE ${path}.tmp ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.tmp)
endfunction()
write_if_changed(${OUT}/index.html "${html}")
write_if_changed(${OUT}/app.js "${script}")
string(REPLACE "," ";" extras "${EXTRA}")
foreach(extra IN LISTS extras)
  file(READ ${ROOT}/${extra} text)
  write_if_changed(${OUT}/${extra} "${text}")
endforeach()
