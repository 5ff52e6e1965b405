# The install's folders, with the install's own prefix (the one cmake
# --install runs with): full_bin_dir, full_tree_dir and full_data_dir, each
# absolute and normal, without a trailing /. Run before install-home.cmake
# and install-desktop.cmake, which use them.

foreach(dir IN ITEMS bin_dir tree_dir data_dir)
    if(IS_ABSOLUTE "${kestro_${dir}}")
        set(full_${dir} "${kestro_${dir}}")
    else()
        set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${kestro_${dir}}")
    endif()
    cmake_path(NORMAL_PATH full_${dir})
    string(REGEX REPLACE "(.)/$" "\\1" full_${dir} "${full_${dir}}")
endforeach()
