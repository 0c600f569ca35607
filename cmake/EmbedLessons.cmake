# Writes the table of the built-in lessons (formats/lesson_table.h) as C++:
# each lessons/*.json file whole, with its name and title, in the order of
# the files' names. Run by the build (cmake -P) whenever a lesson changes:
#
#   cmake -DOUT=lesson_table.cpp -DLESSONS=a.json|b.json -P EmbedLessons.cmake
#
# A file that is not JSON, or lacks a name or title, stops the build; the
# full checks are the setup reader's (the tests read every lesson).
string(REPLACE "|" ";" files "${LESSONS}")
set(delimiter "starsim_lesson")
set(entries "")
foreach(file IN LISTS files)
  file(READ ${file} text)
  string(JSON name ERROR_VARIABLE error GET "${text}" name)
  if(error)
    message(FATAL_ERROR "${file}: no \"name\" (${error})")
  endif()
  string(JSON title ERROR_VARIABLE error GET "${text}" title)
  if(error)
    message(FATAL_ERROR "${file}: no \"title\" (${error})")
  endif()
  foreach(part IN ITEMS text title name)
    string(FIND "${${part}}" ")${delimiter}\"" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${file}: holds )${delimiter}\", which ends the table's strings")
    endif()
  endforeach()
  string(APPEND entries "    {R\"${delimiter}(${name})${delimiter}\", R\"${delimiter}(${title})${delimiter}\",\n"
         "     R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
file(WRITE ${OUT}.new "// Written by cmake/EmbedLessons.cmake from lessons/*.json; not to be edited.
#include \"formats/lesson_table.h\"

namespace starsim::formats::detail {

namespace {
const EmbeddedLesson kLessons[] = {
${entries}};
}  // namespace

std::span<const EmbeddedLesson> LessonTable() { return kLessons; }

}  // namespace starsim::formats::detail
")
# Unchanged text keeps its time: nothing is compiled again.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
