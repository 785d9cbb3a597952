# Fails unless the binary holds the resource name of every image of the list. Resource names are
# stored as big-endian UTF-16 text between lengths and hashes that may read as characters, so a
# name is looked for inside the strings.
file(STRINGS ${LIST} lines REGEX "^[A-Za-z]")
file(STRINGS ${BINARY} names ENCODING UTF-16BE REGEX "\\.png")
list(JOIN names "|" all)
set(missing "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[^/]*/([^ ]+).*$" "\\1" name "${line}")
  string(FIND "${all}" "${name}" found)
  if(found EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()
list(LENGTH lines count)
if(missing)
  message(FATAL_ERROR "${BINARY} lacks: ${missing}")
endif()
message(STATUS "${count} images in ${BINARY}")
