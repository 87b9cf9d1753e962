# orvina_without_sanitizers(TARGET): builds TARGET without the sanitizers of
# ORVINA_SANITIZE. For code loaded into a process that is not ours, such as
# the web view's extension in the web engine's content process: a module that
# needs the address sanitizer's runtime aborts a process that did not start
# with it ("ASan runtime does not come first in initial library list").
function(orvina_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-fsanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
