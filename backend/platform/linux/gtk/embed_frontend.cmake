# Writes the GResource listing of the front-end build: every file under
# /io/kittora/Kittora/web/<path>, and the application icon, when there is one,
# as /io/kittora/Kittora/icons/app.png. The file is only rewritten when its
# content changes, so an unchanged listing triggers no rebuild.
function(kittora_write_gresource_xml out files dist_dir icon)
  set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
  string(APPEND xml "  <gresource prefix=\"/io/kittora/Kittora/web\">\n")
  foreach(f ${files})
    string(REPLACE "&" "&amp;" f_xml "${f}")
    string(APPEND xml "    <file alias=\"${f_xml}\">${dist_dir}/${f_xml}</file>\n")
  endforeach()
  string(APPEND xml "  </gresource>\n")
  if(EXISTS ${icon})
    string(APPEND xml "  <gresource prefix=\"/io/kittora/Kittora/icons\">\n")
    string(APPEND xml "    <file alias=\"app.png\">${icon}</file>\n")
    string(APPEND xml "  </gresource>\n")
  endif()
  string(APPEND xml "</gresources>\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${xml}" @ONLY)
endfunction()
