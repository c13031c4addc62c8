# Reads processors.table, the one list of the Linux processors.
include_guard(GLOBAL)
set(processorTable ${CMAKE_CURRENT_LIST_DIR}/../processors.table)
# The columns, as the table's head names them: its one comment line of
# names split at "|".
file(STRINGS ${processorTable} processorColumns REGEX "^# *[a-z]+( *\\| *[a-z]+)+ *$"
     LIMIT_COUNT 1)
string(REGEX REPLACE "^# *" "" processorColumns "${processorColumns}")
string(REGEX REPLACE " *\\| *" ";" processorColumns "${processorColumns}")
string(STRIP "${processorColumns}" processorColumns)

# Sets processor_COLUMN, for each column of the table, to the field of the
# row whose field in `column` is `value` (for uname, whose pattern matches
# it), a "-" to nothing; processor_debian is empty where no row fits.
# A change of the table configures the build again.
function(findProcessor column value)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${processorTable})
  file(STRINGS ${processorTable} rows REGEX "^[^#]")
  list(FIND processorColumns ${column} at)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE " *\\| *" ";" fields "${row}")
    string(STRIP "${fields}" fields)
    list(GET fields ${at} field)
    if((column STREQUAL uname AND value MATCHES "^(${field})$") OR field STREQUAL value)
      foreach(name field IN ZIP_LISTS processorColumns fields)
        if(field STREQUAL "-")
          set(field "")
        endif()
        set(processor_${name} "${field}" PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
  set(processor_debian "" PARENT_SCOPE)
endfunction()
