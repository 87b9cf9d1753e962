# ORVINA_VERSION: what `orvina --version`, the package and its file name say,
# from the checkout the build is made of. Exactly on a tag ("v0.2.0" or
# "0.2.0") it is that release, "0.2.0"; after one, the release, the commits
# since and the commit, "0.2.0+5.g1a2b3c4"; in a history without tags the
# project's version stands for the release and the commits are counted from
# the first, "0.1.0+212.g1a2b3c4". A source tree that is not a git checkout
# of its own (a tarball) says the project's version.
set(ORVINA_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0)
    file(REAL_PATH "${git_top}" git_top)
    file(REAL_PATH "${CMAKE_SOURCE_DIR}" source_top)
  endif()
  if(git_status EQUAL 0 AND git_top STREQUAL source_top)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --long --match "v[0-9]*" --match "[0-9]*"
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE described_status ERROR_QUIET)
    if(described_status EQUAL 0 AND described MATCHES "^v?([0-9][0-9A-Za-z.~]*)-([0-9]+)-g([0-9a-f]+)$")
      set(release ${CMAKE_MATCH_1})
      set(commits ${CMAKE_MATCH_2})
      set(commit ${CMAKE_MATCH_3})
    else()
      set(release ${PROJECT_VERSION})
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE commits OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    # Configured again after each commit or checkout, so that a plain build says the commit it is made of.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(moved IN ITEMS HEAD logs/HEAD)
      if(git_dir AND EXISTS ${git_dir}/${moved})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/${moved})
      endif()
    endforeach()
    if(commits STREQUAL "0")
      set(ORVINA_VERSION ${release})
    elseif(commits MATCHES "^[0-9]+$" AND commit MATCHES "^[0-9a-f]+$")
      set(ORVINA_VERSION "${release}+${commits}.g${commit}")
    endif()
  endif()
endif()
message(STATUS "Orvina version ${ORVINA_VERSION}")
