# Writes a C++ source that holds every file under DIST as a byte array, so
# the executables need no files beside them. Run as
#   cmake -DDIST=<dir> -DOUTPUT=<file.cpp> -P embed_assets.cmake
# A missing DIST gives an empty table (the page then reports that the
# interface was not built).
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ "${DIST}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "alignas(8) const unsigned char kFile${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"/${rel}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(content "// Generated from the built web interface; do not edit.
#include \"internal/transport/webassets/webassets.hpp\"

namespace kestrune::webassets {
namespace {
${arrays}
const EmbeddedFile kFiles[] = {
${entries}    {\"\", {}},
};
}  // namespace

std::span<const EmbeddedFile> Files() {
  return std::span<const EmbeddedFile>(kFiles, ${index});
}

}  // namespace kestrune::webassets
")
# Rewrite only on change so that an unchanged interface relinks nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
