#pragma once

/** The product's name and version, as the title bar, the footer and the
    application object report them. The version comes from the build. */
inline constexpr const char* kApplicationName = "PinnavoxApp";
inline constexpr const char* kApplicationVersion = PINNAVOX_VERSION;
