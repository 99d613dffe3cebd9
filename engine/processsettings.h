#pragma once

namespace qw {

// What a program that joins pictures sets for its whole process, once, at the top of main():
// the allocator's threshold for mapped blocks, Qt's limit on one image's allocation and quiet
// libtiff handlers. The libraries never change their process themselves.
void applyJoinProcessSettings();

} // namespace qw
