# Source discovery: every folder keeps its sources together; new files join the build without edits here.
function(vokra_glob out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARGN})
  list(SORT _files)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
