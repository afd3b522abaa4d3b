#pragma once

// The two rotors as the window animates them when the plug-in does not
// report its angles: the engine's own Rotor, fed the same control values
// through the same mappings, stepped along the wall clock. It starts where a
// freshly activated plug-in does, so the picture turns as the sound does.

#include <cmath>
#include <string_view>

#include "dsp/cabinet/Rotor.h"
#include "plugin/ControlTable.h"

class RotorModel {
public:
    // Steps per second: fine enough that a switch delay or a parking run
    // ends within a millisecond of the engine's.
    static constexpr double kRate = 1000.0;

    RotorModel()
    {
        horn_.setSampleRate(kRate);
        drum_.setSampleRate(kRate);
        for (const PortSpec& p : ports::kCabinet)
            set(p.symbol, p.defaultValue);
        reset();
    }

    // Takes a control's value; false for a control that does not move the
    // rotors.
    bool set(std::string_view symbol, float v)
    {
        using namespace rotor_controls;
        if (symbol == "speed") {
            horn_.requestMode(modeAt(v));
            drum_.requestMode(modeAt(v));
        } else if (symbol == "hornSlow")
            horn_.setSlowSpeed(v);
        else if (symbol == "hornFast")
            horn_.setFastSpeed(v);
        else if (symbol == "drumSlow")
            drum_.setSlowSpeed(v);
        else if (symbol == "drumFast")
            drum_.setFastSpeed(v);
        else if (symbol == "hornAccel")
            horn_.setAccelTime(rampTime(v));
        else if (symbol == "hornBrake")
            horn_.setBrakeTime(rampTime(v));
        else if (symbol == "drumAccel")
            drum_.setAccelTime(rampTime(v));
        else if (symbol == "drumBrake")
            drum_.setBrakeTime(rampTime(v));
        else if (symbol == "rampCurve") {
            horn_.setRampCurve(v);
            drum_.setRampCurve(v);
        } else if (symbol == "switchDelay") {
            horn_.setSwitchDelay(v);
            drum_.setSwitchDelay(v);
        } else if (symbol == "stopMode") {
            horn_.setStopMode(parks(v));
            drum_.setStopMode(parks(v));
        } else if (symbol == "hornStopAngle")
            horn_.setStopAngle(turnOfDegrees(v));
        else if (symbol == "drumStopAngle")
            drum_.setStopAngle(turnOfDegrees(v));
        else
            return false;
        return true;
    }

    // As an activation leaves them: at the selected speed, parked if so set.
    void reset()
    {
        horn_.reset();
        drum_.reset();
        owed_ = 0.0;
    }

    // Moves on by this much time, a step per millisecond, the fraction of a
    // step left over kept for the next call.
    void advance(double seconds)
    {
        owed_ += seconds * kRate;
        const double whole = std::floor(owed_);
        owed_ -= whole;
        for (double i = 0; i < whole; ++i) {
            horn_.tick();
            drum_.tick();
        }
    }

    const Rotor& horn() const { return horn_; }
    const Rotor& drum() const { return drum_; }

    // Nothing moves and nothing will until a control changes.
    bool still() const { return atRest(horn_) && atRest(drum_); }

private:
    Rotor horn_{controlDefault("hornSlow"), controlDefault("hornFast"), controlDefault("hornAccel"),
                controlDefault("hornBrake")};
    Rotor drum_{controlDefault("drumSlow"), controlDefault("drumFast"), controlDefault("drumAccel"),
                controlDefault("drumBrake")};
    double owed_ = 0.0;  // steps not yet taken, below one

    static bool atRest(const Rotor& r)
    {
        return r.currentSpeed() == 0.0 && !r.parking() && r.requestedMode() == r.appliedMode() &&
               r.targetSpeed() == 0.0;
    }
};
