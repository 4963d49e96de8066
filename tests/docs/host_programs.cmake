# The host programs of a document and their output, taken out of its text at configure time.
# A block is marked by the line before its opening fence:
#
#     <!-- program: NAME -->      the block is the program NAME (host.cpp, host.vbs, ...)
#     <!-- output: NAME -->       the block is what the program NAME prints
#
# Each block is written to FOLDER/NAME, or FOLDER/NAME.output, only when its text changed, so
# that a build compiles a program again only after its block changed; a change of the document
# runs the configuration again.
cmake_minimum_required(VERSION 3.25)

# Sets OUT to the text of the fenced block whose marker stands at AT in TEXT, and OUT_END to
# the place after its closing fence. The fence is the line after the marker and opens with
# three backticks; the block ends at the next line that starts with three backticks.
function(tq_fenced_block_after text at out out_end)
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(FIND "${rest}" "\n" marker_end)
    math(EXPR fence_start "${marker_end} + 1")
    string(SUBSTRING "${rest}" ${fence_start} 3 fence)
    if(NOT fence STREQUAL "```")
        message(FATAL_ERROR "a program or output marker must stand on the line before a fence")
    endif()
    string(SUBSTRING "${rest}" ${fence_start} -1 rest)
    string(FIND "${rest}" "\n" opening_end)
    math(EXPR body_start "${opening_end} + 1")
    string(SUBSTRING "${rest}" ${body_start} -1 rest)
    # Found after a line feed put in front, the closing fence of an empty block is found too.
    string(FIND "\n${rest}" "\n```" closing)
    if(closing EQUAL -1)
        message(FATAL_ERROR "a program or output block is never closed")
    endif()
    string(SUBSTRING "${rest}" 0 ${closing} body)
    math(EXPR end "${at} + ${marker_end} + 1 + ${body_start} + ${closing} + 3")
    set(${out} "${body}" PARENT_SCOPE)
    set(${out_end} ${end} PARENT_SCOPE)
endfunction()

# Writes the program and output blocks of DOCUMENT into FOLDER; sets PROGRAMS_OUT to the
# names of the programs, each of which must have an output block.
function(tq_extract_host_programs document folder programs_out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${document}")
    file(READ "${document}" text)
    set(programs)
    set(outputs)
    foreach(kind IN ITEMS program output)
        set(offset 0)
        while(TRUE)
            string(SUBSTRING "${text}" ${offset} -1 rest)
            string(FIND "${rest}" "\n<!-- ${kind}: " found)
            if(found EQUAL -1)
                break()
            endif()
            math(EXPR at "${offset} + ${found} + 1")
            string(SUBSTRING "${text}" ${at} -1 marker)
            string(REGEX MATCH "^<!-- ${kind}: ([A-Za-z0-9_.-]+) -->\n" line "${marker}")
            if(line STREQUAL "")
                message(FATAL_ERROR "${document}: a marker must read <!-- ${kind}: NAME -->")
            endif()
            set(name "${CMAKE_MATCH_1}")
            tq_fenced_block_after("${text}" ${at} body offset)
            set(file "${folder}/${name}")
            if(kind STREQUAL "output")
                set(file "${file}.output")
            endif()
            if(name IN_LIST ${kind}s)
                message(FATAL_ERROR "${document}: a second ${kind} block of ${name}")
            endif()
            list(APPEND ${kind}s "${name}")
            file(WRITE "${file}.new" "${body}")
            file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
            file(REMOVE "${file}.new")
        endwhile()
    endforeach()
    foreach(name IN LISTS programs)
        if(NOT name IN_LIST outputs)
            message(FATAL_ERROR "${document}: the program ${name} has no output block")
        endif()
    endforeach()
    set(${programs_out} "${programs}" PARENT_SCOPE)
endfunction()
