#pragma once

#include "feeder/callcutter.h"

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// Everything talvex-feeder is told: command-line options over a config
// file of the same names ("name = value" lines), the uploader key from a
// key file or the environment (never from the command line, where ps would
// show it), and the call's labels as the call-upload form names them.
struct FeederOptions
{
    enum class Mode { Upload, Calibrate, Icecast, ListDevices, Help, Version };

    Mode mode = Mode::Upload;
    QUrl uploadUrl; // the form's address
    QByteArray key;
    QString device; // a capture device's id or description; empty: the default input
    QString queueRoot;
    // The form's text fields that describe every call: system, talkgroup,
    // their labels, frequency, source.
    QMap<QString, QString> callFields;
    CallCutterSettings cutter;

    QUrl icecastUrl; // http(s)://host:port/mount, user name in the URL or "source"
    QByteArray icecastPassword;

    QString configFile; // the one read, if any
};

struct FeederOptionsResult
{
    FeederOptions options;
    QString error;  // set: the options cannot work; say it and exit 2
    QString output; // --help, --version, or a note to print
};

FeederOptionsResult parseFeederOptions(const QStringList &arguments, const QProcessEnvironment &environment);

// True for https, and for plain http to this machine: the only ways the
// key may travel.
bool isSafeForSecrets(const QUrl &url);

// Where calls queue when no --queue-dir is given: systemd's state
// directory for the service, else $XDG_STATE_HOME/talvex-feeder.
QString defaultQueueRoot(const QProcessEnvironment &environment);
// $XDG_CONFIG_HOME/talvex-feeder/feeder.conf and …/key
QString defaultConfigFile(const QProcessEnvironment &environment);
QString defaultKeyFile(const QProcessEnvironment &environment);
