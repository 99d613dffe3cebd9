#pragma once

#include <QByteArrayView>
#include <QString>

// What quiltwell-join needs to stand in a pipeline: names checked for UTF-8, the one picture
// standard input may hold kept in a file, the finished picture copied to standard output.
namespace qw::cli {

// Names are UTF-8 here; one that is not could only be looked up under a name it does not have.
bool isUtf8(QByteArrayView bytes);
// The sentence telling that the name is not UTF-8, the bytes that are not shown as \xHH.
QString notUtf8(QByteArrayView name);

// Copies all of standard input into the file at path; false with *error when that fails or
// standard input holds nothing. The engine reads a picture more than once, which a pipe cannot.
bool copyStandardInput(const QString& path, QString& error);
// Writes the whole file to standard output; false with *error when that fails.
bool copyToStandardOutput(const QString& path, QString& error);

} // namespace qw::cli
