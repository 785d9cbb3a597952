cmake_minimum_required(VERSION 3.20)
# Fails when code outside the prompter runs a dialog, menu or drag itself or calls the static
# functions of the standard dialogs. A text search over the sources: event loops named "loop"
# and the application's own exec stay allowed.
set(patterns
    "(\\.|->)exec\\("
    "QMessageBox::(information|warning|critical|question|about)"
    "QFileDialog::get"
    "QInputDialog::get"
    "QColorDialog::getColor"
    "QFontDialog::getFont")
list(JOIN patterns "|" regex)
set(found "")
foreach(dir app device elf expr files gui probe script tests bench)
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  foreach(file IN LISTS files)
    if(file MATCHES "/gui/framework/Prompter\\.cpp$")
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "${regex}")
    foreach(line IN LISTS lines)
      if(line MATCHES "[Ll]oop(\\.|->)exec\\(" OR line MATCHES "^[ \t]*//")
        continue()
      endif()
      file(RELATIVE_PATH rel ${ROOT} ${file})
      string(STRIP "${line}" line)
      string(REPLACE ";" "," line "${line}")
      list(APPEND found "${rel}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Prompts outside gui/framework/Prompter.cpp (use Prompt::):\n  ${text}")
endif()
message(STATUS "No prompt outside the prompter")
