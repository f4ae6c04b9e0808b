// The backend protocol records in one include: source locations, images and
// value segments; runner requests and events; stepper messages; the
// visualizer's snapshot records.
#pragma once

#include "racket/protocol_base.h"
#include "racket/protocol_events.h"
#include "racket/protocol_runner.h"
#include "racket/protocol_stepper.h"
#include "racket/protocol_viz.h"
