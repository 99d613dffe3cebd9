#pragma once

#include <QString>
#include <functional>

namespace qw {

// What a program that joins pictures sets for its whole process, once, at the top of main():
// the allocator's threshold for mapped blocks, Qt's limit on one image's allocation and quiet
// libtiff handlers. The libraries never change their process themselves.
void applyJoinProcessSettings();

// True while a decode abandoned at a cancel (one whose library cannot stop inside its work)
// still runs on a thread of its own: a program ending then must end without its static
// destructors, which would run under it.
bool abandonedDecodesRunning();

// Where a program hears of each picture decoded as libjpeg decodes it past an oddity that loses
// no picture data (once a picture, on a decoding thread, in our words); null: nowhere.
void hearDecodeNotes(std::function<void(const QString& path, const QString& note)> listener);

} // namespace qw
