// The API handlers and the start-up steps together, for main and the tests.
#pragma once

#include "api/handlers.h"
#include "app/startup.h"
