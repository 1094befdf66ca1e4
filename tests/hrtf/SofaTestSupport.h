#pragma once

#include "hrtf/SofaFile.h"

#include <juce_core/juce_core.h>
#include <netcdf.h>
#include <netcdf_mem.h>

#include <cmath>
#include <string>
#include <vector>

/** A set of m directions whose every tap is a different number, so that a
    tap written to the wrong place or ear shows: tap n of ear r of direction
    i is a decaying sinusoid of its own, plus i / 1000. The directions go
    round the head and up, and include both poles, a negative azimuth and one
    past 360 degrees. */
inline SofaHrirSet distinctHrirSet (int directions, int taps)
{
    SofaHrirSet set;
    set.irLength = taps;
    set.comment = "Test set";
    set.listenerShortName = "Test Listener";

    for (int m = 0; m < directions; ++m)
    {
        const auto elevation = m == 0 ? 90.0 : m == 1 ? -90.0
                                                      : -60.0 + 120.0 * (m % 7) / 6.0;
        const auto azimuth = m == 2 ? -90.0 : m == 3 ? 450.0
                                                     : 37.0 * m;
        set.sourcePositions.push_back ({ azimuth, elevation, 1.5 });

        for (int ear = 0; ear < 2; ++ear)
            for (int n = 0; n < taps; ++n)
                set.impulseResponses.push_back (static_cast<float> (std::exp (-n / 20.0) * std::sin (0.3 * n + m + 2.0 * ear) + m / 1000.0));
    }

    return set;
}

/** A file read back through netCDF, opened from its bytes in memory, so that
    any path a test writes to can be read (netCDF's own paths on Windows
    follow the ANSI code page). One thread at a time, and not while a file is
    being written. */
class NetcdfReadBack final
{
public:
    explicit NetcdfReadBack (const juce::File& file)
    {
        if (file.loadFileAsData (bytes))
            status = nc_open_mem ("sofa", NC_NOWRITE, bytes.getSize(), bytes.getData(), &ncid);
    }

    ~NetcdfReadBack()
    {
        if (status == NC_NOERR)
            nc_close (ncid);
    }

    [[nodiscard]] bool opened() const { return status == NC_NOERR; }

    [[nodiscard]] int format() const
    {
        int value = 0;
        nc_inq_format (ncid, &value);
        return value;
    }

    /** The dimension's length, or -1 when there is none of that name. */
    [[nodiscard]] long long dimension (const char* name) const
    {
        int id = 0;
        size_t length = 0;

        if (nc_inq_dimid (ncid, name, &id) != NC_NOERR || nc_inq_dimlen (ncid, id, &length) != NC_NOERR)
            return -1;

        return static_cast<long long> (length);
    }

    /** The names of the variable's dimensions, comma-separated; empty when there is no such variable. */
    [[nodiscard]] juce::String dimensionsOf (const char* variable) const
    {
        int id = 0, count = 0;
        int dimensions[NC_MAX_VAR_DIMS] {};

        if (nc_inq_varid (ncid, variable, &id) != NC_NOERR || nc_inq_varndims (ncid, id, &count) != NC_NOERR
            || nc_inq_vardimid (ncid, id, dimensions) != NC_NOERR)
            return {};

        juce::StringArray names;

        for (int i = 0; i < count; ++i)
        {
            char name[NC_MAX_NAME + 1] {};
            nc_inq_dimname (ncid, dimensions[i], name);
            names.add (name);
        }

        return names.joinIntoString (",");
    }

    [[nodiscard]] nc_type typeOf (const char* variable) const
    {
        int id = 0;
        nc_type type = NC_NAT;

        if (nc_inq_varid (ncid, variable, &id) == NC_NOERR)
            nc_inq_vartype (ncid, id, &type);

        return type;
    }

    [[nodiscard]] std::vector<double> values (const char* variable) const
    {
        int id = 0, count = 0;
        int dimensions[NC_MAX_VAR_DIMS] {};

        if (nc_inq_varid (ncid, variable, &id) != NC_NOERR || nc_inq_varndims (ncid, id, &count) != NC_NOERR
            || nc_inq_vardimid (ncid, id, dimensions) != NC_NOERR)
            return {};

        size_t total = 1;

        for (int i = 0; i < count; ++i)
        {
            size_t length = 0;
            nc_inq_dimlen (ncid, dimensions[i], &length);
            total *= length;
        }

        std::vector<double> result (total);

        if (nc_get_var_double (ncid, id, result.data()) != NC_NOERR)
            return {};

        return result;
    }

    /** A text attribute of the variable (nullptr: the file's own), or
        "<missing>" when there is no such text attribute. */
    [[nodiscard]] std::string attribute (const char* variable, const char* name) const
    {
        int id = NC_GLOBAL;

        if (variable != nullptr && nc_inq_varid (ncid, variable, &id) != NC_NOERR)
            return "<missing>";

        nc_type type = NC_NAT;
        size_t length = 0;

        if (nc_inq_att (ncid, id, name, &type, &length) != NC_NOERR || type != NC_CHAR)
            return "<missing>";

        std::string text (length, '\0');

        if (length > 0 && nc_get_att_text (ncid, id, name, text.data()) != NC_NOERR)
            return "<missing>";

        return text;
    }

private:
    juce::MemoryBlock bytes;
    int ncid = -1;
    int status = NC_EINVAL;
};
