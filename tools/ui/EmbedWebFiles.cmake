# Turns the page's files into one C++ source, so the binary serves them with
# nothing to install beside it and nothing to fetch.
#   -DOUTPUT=<the .cpp to write>  -DBASE=<the web folder>  -DFILES=<names;...>
set(body "")
set(rows "")
set(number 0)
foreach(name ${FILES})
  file(READ ${BASE}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  get_filename_component(extension ${name} LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(extension STREQUAL ".png")
    set(type "image/png")
  else()
    message(FATAL_ERROR "web files: no content type for ${name}")
  endif()
  string(APPEND body "const unsigned char kFile${number}[] = {\n${bytes}0};\n")
  string(APPEND rows "    {\"/${name}\", \"${type}\", {reinterpret_cast<const char*>(kFile${number}), ${size}}},\n")
  math(EXPR number "${number} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by EmbedWebFiles.cmake from tools/ui/web; do not edit.
#include \"ui/WebFiles.h\"

namespace morvane::ui {
namespace {

${body}
const WebFile kFiles[] = {
${rows}};

}  // namespace

std::span<const WebFile> WebFiles() { return kFiles; }

}  // namespace morvane::ui
")
# Unchanged files leave the source as it was, so nothing rebuilds.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
