# Run by CPack on the staged files before it archives them (CPACK_PRE_BUILD_SCRIPTS): the package
# takes its file times and permissions from here, so neither the time of the checkout or build
# nor the builder's umask may reach it. The time is SOURCE_DATE_EPOCH, the last commit's, which
# scripts/build-deb.sh sets.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: build the package with scripts/build-deb.sh")
endif()
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${stage}")
    message(FATAL_ERROR "no staged files in '${stage}'")
endif()
foreach(step IN ITEMS
        "find;.;-type;d;-exec;chmod;0755;{};+"
        "find;.;-type;f;-perm;/111;-exec;chmod;0755;{};+"
        "find;.;-type;f;!;-perm;/111;-exec;chmod;0644;{};+"
        "find;.;-exec;touch;-h;-d;@$ENV{SOURCE_DATE_EPOCH};{};+")
    execute_process(COMMAND ${step} WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "normalising the staged files failed: ${step}")
    endif()
endforeach()
