# How PinnavoxApp is installed, and the packages CPack makes of it: on
# Windows an NSIS installer that installs for the current user without
# administrator rights; on Linux a Debian package.
#
#   tools/build-deb.sh                the .deb, from build/
#   tools/build-windows.sh            the signed installer, from build-windows/
#
# Included at the end of the top-level CMakeLists.txt, once every target
# exists: a program added later is installed as soon as it is defined.
include(GNUInstallDirs)

set(PINNAVOX_PACKAGE pinnavoxapp) # Debian package, desktop entry and icon name
set(PINNAVOX_CONTACT "Pinnavox <packages@pinnavox.example>")

set(pinnavox_programs PinnavoxApp)
if(TARGET pinnavox-hrtf)
    list(APPEND pinnavox_programs pinnavox-hrtf)
endif()

# The packaging scripts build this target, then run CPack, which only
# installs: packaging build/ must not wait for the tests and benchmarks that
# also live there to compile.
add_custom_target(package_contents)
add_dependencies(package_contents ${pinnavox_programs})
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The programs the packages install, one full path a line: the Windows build
# signs exactly these before it packs them.
set(program_files "")
foreach(program IN LISTS pinnavox_programs)
    string(APPEND program_files "$<TARGET_FILE:${program}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaged-programs.txt CONTENT "${program_files}")

if(WIN32)
    # Everything in the one install folder, the way Windows users find it.
    install(TARGETS ${pinnavox_programs} RUNTIME DESTINATION .)
else()
    install(TARGETS ${pinnavox_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/PinnavoxApp.desktop.in
        ${CMAKE_BINARY_DIR}/packaging/${PINNAVOX_PACKAGE}.desktop @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${PINNAVOX_PACKAGE}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

    set(icons ${PROJECT_SOURCE_DIR}/src/resources)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${icons}/appicon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${PINNAVOX_PACKAGE}.png)
    endforeach()
    install(FILES ${icons}/appicon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PINNAVOX_PACKAGE}.svg)

    # The two files Debian asks of every package; the changelog compressed
    # the way Debian's tools do it (maximum, no name or time stamp inside).
    set(PINNAVOX_DEBIAN_VERSION ${PROJECT_VERSION}-1)
    string(TIMESTAMP PINNAVOX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(doc ${CMAKE_BINARY_DIR}/packaging/doc)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/copyright.in ${doc}/copyright @ONLY)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/changelog.Debian.in ${doc}/changelog.Debian @ONLY)
    add_custom_command(OUTPUT ${doc}/changelog.Debian.gz
        COMMAND gzip -9nkf ${doc}/changelog.Debian
        DEPENDS ${doc}/changelog.Debian
        VERBATIM)
    add_custom_target(debian_changelog DEPENDS ${doc}/changelog.Debian.gz)
    add_dependencies(package_contents debian_changelog)
    install(FILES ${doc}/copyright ${doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PINNAVOX_PACKAGE})
    # lintian judges a package as if bound for Debian's own archive, whose
    # first upload closes a request-for-packaging bug; this one never goes there.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/lintian/${PINNAVOX_PACKAGE}
        CONTENT "${PINNAVOX_PACKAGE}: initial-upload-closes-no-bugs\n")
    install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian/${PINNAVOX_PACKAGE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()

# ---------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME ${PINNAVOX_NAME})
set(CPACK_PACKAGE_VENDOR ${PINNAVOX_COMPANY})
set(CPACK_PACKAGE_CONTACT ${PINNAVOX_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PINNAVOX_DESCRIPTION})
# In lines of Debian's width: the package tools show them as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "${PINNAVOX_NAME} guides one person through measuring their own\n"
    "head-related transfer function (HRTF) at home, with two in-ear\n"
    "microphones on a USB sound card and a head tracker on a serial port,\n"
    "in six steps: preparation, tracker calibration, an audio check, the\n"
    "measurement, the system response and the archive to upload. A\n"
    "demonstration mode runs every step on simulated hardware.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PINNAVOX_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/packaging)

if(WIN32)
    set(CPACK_GENERATOR NSIS)
    set(CPACK_PACKAGE_FILE_NAME ${PINNAVOX_NAME}-${PROJECT_VERSION}-x64-setup)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${PINNAVOX_NAME})
    # The programs are signed in the build folder; stripping the copies
    # would break their signatures (a Release link strips them already).
    set(CPACK_STRIP_FILES OFF)
    # Read by cmake/packaging/NSIS.template.in.
    set(CPACK_PINNAVOX_EXECUTABLE PinnavoxApp.exe)
    set(CPACK_PINNAVOX_VERSION_QUAD ${PINNAVOX_VERSION_QUAD})
    set(CPACK_PINNAVOX_COPYRIGHT ${PINNAVOX_COPYRIGHT})
    get_target_property(juce_generated PinnavoxApp JUCE_GENERATED_SOURCES_DIRECTORY)
    set(CPACK_PINNAVOX_ICON ${juce_generated}/icon.ico)
    set(CPACK_PINNAVOX_SIGN_COMMAND ${PROJECT_SOURCE_DIR}/tools/sign-windows.sh)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_NAME ${PINNAVOX_PACKAGE})
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # JUCE opens the X libraries at run time, so dpkg-shlibdeps cannot see them.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
    # The text needs a font; every desktop has one, a bare system may not.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
endif()

include(CPack)
