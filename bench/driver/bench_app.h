// What the driver's benchmarks share: argument reading and an App wired to
// a (fake) Drive API with a signed-in account.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/app.h"

namespace bench {

using Args = std::map<std::string, std::string>;

// "--key value" pairs; a key without a value reads as "1".
Args parseArgs(int argc, char** argv, int first);
std::string arg(const Args& a, const std::string& key, const std::string& fallback = "");
int64_t intArg(const Args& a, const std::string& key, int64_t fallback);

// An App pointed at the Drive API base `api`, signed in with a token the
// fake accepts, configuration files under configDir.
std::unique_ptr<marovane::App> makeSignedInApp(const std::string& api, const std::string& configDir);

// Waits until the entry leaves the running states; returns its final status.
std::string waitForEnd(marovane::App& app, marovane::TransferItem& item);

int runDownloadBench(const Args& a);
int runUploadBench(const Args& a);
int runQueueBench(const Args& a);
int runDriveListBench(const Args& a);
int runStartupBench(const Args& a);
int runMakeFile(const Args& a);
int runSoak(const Args& a);

}  // namespace bench
