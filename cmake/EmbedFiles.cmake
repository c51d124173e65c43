# Writes a C++ source that holds files as byte arrays, so a program carries the very files the
# package installs. Run as a script:
#   cmake -DOUTPUT=out.cpp -DHEADER=Header.h -DENTRIES="function=path,function=path" -P EmbedFiles.cmake
# Each function is declared in HEADER, in namespace tarvik, as `std::string_view function();`.
set(_text "// Generated from the files named below; edit those, not this.\n#include \"${HEADER}\"\n\n")
string(REPLACE "," ";" ENTRIES "${ENTRIES}")
foreach(_entry IN LISTS ENTRIES)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _path)
  file(READ "${_path}" _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  get_filename_component(_file "${_path}" NAME)
  string(APPEND _text "// ${_file}\nstatic const unsigned char ${_name}Bytes[] = {${_bytes}0};\n"
         "std::string_view tarvik::${_name}() {\n"
         "    return {reinterpret_cast<const char*>(${_name}Bytes), ${_size}};\n}\n\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${_text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
