#pragma once
// The CAD link's two codes: the platform (TCadPlatform) and the product
// variant beside it (TCadVersionCode), with the platforms' registry keys
// and names.
#include <span>
#include <string>

// TCadPlatform codes.
enum TCadPlatform : int {
    cpNone = 0,
    cpMicroStation7 = 1,
    cpMicroStation8 = 2,
    cpAutoCadR14 = 11,
    cpAutoCad = 12,
    cpIntelliCad = 21,
    cpTurboCad = 31,
    cpDesignCad = 41,
    cpReserved = 50,
    cpCorel = 60,
};

// TCadVersionCode values.
enum TCadVersionCode : int {
    cvNone = 0,
    cvAutoCadLtNoVba = 121,
    cvAutoCadLt = 122,
    cvBricscad17 = 126,
    cvMicroStationXM = 201,
    cvProgeCad2010 = 210,
    cvZwCad2007 = 212,
    cvZwCad2008 = 213,
    cvZwCad2009 = 214,
    cvZwCad2010 = 215,
    cvZwCad2017 = 216,
    cvZwCad2019 = 217,
    cvGstarCad2010 = 222,
    cvGstarCad2012 = 223,
    cvProgeCad2013 = 233,
    cvProgeCad2017 = 237,
    cvNanoCad = 250,
    cvIntersoftIcad = 260,
    cvCarlsonIcad2019 = 261,
    cvDesignCadExpress = 411,
};

// The registry key of a platform: "USTN7", "USTN" ("USTNXM" with the
// variant 201), "ACAD", "ICAD", "TCAD", "DCAD", "NVCAD", "CORD"; empty for
// 0 and unknown codes.
std::string vmPlatformKey(int Platform, int VersionCode);
// "MicroStation", "AutoCAD", "IntelliCAD", ...; "CAD" for 0, 50 and unknown codes.
std::string vmPlatformName(int Platform);
// "MicroStation 95/V7/SE/J", "AutoCAD/BricsCAD", ...
std::string vmPlatformLongName(int Platform);
// Among the enabled platforms 1, 2, 12, 11, 21, 31, 41, 60 (50 is not).
bool vmIsPlatformEnabled(int Platform);
// The enabled platforms in their order.
std::span<const int> vmEnabledPlatforms();
// Platforms reached by OLE Automation alone (21, 31, 41, 60, and
// MicroStation XM): their OLE switch stays on.
bool vmIsOleOnlyPlatform(int Platform, int VersionCode);
