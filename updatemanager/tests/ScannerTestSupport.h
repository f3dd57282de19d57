#pragma once

#include "TestSupport.h"

#include <boost/filesystem/path.hpp>

#include <string>

// Writes an application bundle at `bundle`: a folder whose Contents/Info.plist is an XML
// property list with the given bundle version (and a short version string before it, which
// must not be taken for it).
inline void MakeBundle(const boost::filesystem::path& bundle, const std::string& bundleVersion)
{
    TestSupport::WriteFile(bundle / "Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist SYSTEM \"PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n"
                           "<dict>\n"
                           "\t<key>CFBundleShortVersionString</key>\n"
                           "\t<string>99.0</string>\n"
                           "\t<!-- the bundle version follows -->\n"
                           "\t<key>CFBundleVersion</key>\n"
                           "\t<string>" + bundleVersion + "</string>\n"
                           "</dict>\n"
                           "</plist>\n");
}
