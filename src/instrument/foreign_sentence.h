// Lines on the instrument's line that are not its replies: the instrument
// shares its serial line with GPS receivers and other navigation devices,
// whose standard sentences ($GPRMC, $GNGGA, ...), other makers' proprietary
// sentences ($PFLAU, $PGRMZ, ...) and half lines cut off by a reconnect
// arrive between a request and its reply. The instrument's own reply
// identifier is not fixed, so everything else counts as a reply.
#pragma once

#include <string_view>

namespace lumo {

// True for a line with no "$" at all, a sentence whose identifier is a
// talker of the NMEA 0183 list followed by three letters, and a proprietary
// sentence ("P" and a maker code) of a maker other than this instrument's.
bool IsForeignLine(std::string_view line);

}  // namespace lumo
