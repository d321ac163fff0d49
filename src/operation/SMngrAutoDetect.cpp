// The auto-detection procedure of the add-inverter dialog.

#include "operation/SMngr.h"
#include "operation/SMngrAutoDetect.h"

#include "common/MainServices.h"

// Only fills in the job; probing starts with the queued first step. Passing true to Start stops a
// detection that still runs, so two runs never share the dialog.
TSHolder* TSMngr::StartADetect(TADetectClient* detector, TCallGuard detectorGuard, bool usb,
                               bool serial) {
    auto job = std::make_unique<TSHolder>(estADetect, QStringLiteral("btAutodetectClick"));
    job->Detector = detector;
    job->DetectorGuard = detectorGuard;
    job->DetectUsb = usb;
    job->DetectSerial = serial;
    // The lambda carries its own copy of the guard, so a dialog that is gone by the end of the run
    // is not called.
    job->HolderCallback = [detector, detectorGuard](TSHolder*) {
        if (detectorGuard.Alive())
            detector->DetectionFinished(true);
    };
    return Start(std::move(job), true);
}

// The sub-steps run 0, 1, 2, 4, 5, then the USB loop 6 and 7, then 9, the serial loop 10 and 11,
// and 13 at the end. Each case sets the next SubStep before it waits or queues, because the
// resumed job enters the switch again from the top.
void TSMngr::StepADetect(TSHolder* job) {
    TMainServices& main = Services();
    TADetectClient* d = job->Detector;
    // Checked on every step, since the dialog can be closed between two deferred calls. The job
    // then ends with Success still false.
    if (!d || !job->DetectorGuard.Alive()) {
        Finish(job);
        return;
    }
    // Attempts is the index of the address or port under probe, LastItem the
    // last index, Values[0] the address or port itself.
    switch (job->SubStep) {
    case 0:
        if (job->DetectUsb && d->ModbAdrDetectionRunning()) {
            job->SubStep = 1;
            Wait(job, SWaitModbAdrDetect, TSHolder::DefaultWaitMs,
                 QStringLiteral("the driver service's address detection"));
            break;
        }
        job->SubStep = 2;
        QueueStep(job);
        break;
    case 1:
        job->SubStep = 2;
        QueueStep(job);
        break;
    case 2:
        // Set ahead of both ways out: a job resumed after the scan and one queued at once both go
        // on at 4.
        job->SubStep = 4;
        if (job->DetectSerial && !d->SerialScanDone()) {
            d->ShowScanProgress();
            Wait(job, SWaitPortScan, TSHolder::DefaultWaitMs, QStringLiteral("the serial port scan"));
            break;
        }
        QueueStep(job);
        break;
    case 4:
        d->PrepareDetection();
        job->SubStep = 5;
        QueueStep(job);
        break;
    case 5:
        if (job->DetectUsb) {
            // An empty list gives -1, so index 0 is already past the end and case 6 moves on to 9
            // without a probe. Three addresses give 2, and indexes 0 to 2 are probed.
            job->LastItem = int(d->UsbAddresses().size()) - 1;
            job->Attempts = 0;
            job->SubStep = 6;
        } else {
            job->SubStep = 9;
        }
        QueueStep(job);
        break;
    case 6:
    case 10: {
        const bool usb = job->SubStep == 6;
        if (job->Attempts > job->LastItem) {
            job->SubStep = usb ? 9 : 13;
            QueueStep(job);
            break;
        }
        const QList<int> list = usb ? d->UsbAddresses() : d->SerialPorts();
        // The list is fetched anew for each probe and may have shrunk since LastItem was taken:
        // with LastItem 2 and two entries left, index 2 ends the run here.
        if (list.size() <= job->Attempts) {
            // A device went away meanwhile: what is left is not probed.
            main.DebugTrace(usb ? QStringLiteral("Canceling usb...")
                                : QStringLiteral("Stopping serial..."));
            job->Success = true;
            Finish(job);
            break;
        }
        job->Values[0] = list.at(job->Attempts);
        main.DebugTrace((usb ? QStringLiteral("---ADetect USB Start Modbadr:")
                             : QStringLiteral("---ADetect Serial Start port:")) +
                        QString::number(job->Values[0]));
        job->SubStep = usb ? 7 : 11;
        // Set before the pass: replies handled during it resume the job.
        Wait(job, SWaitProbe, TSHolder::DefaultWaitMs,
             usb ? QStringLiteral("the probe of a Modbus address")
                 : QStringLiteral("the probe of a serial port"));
        const int started = d->StartDetectionPass(usb, job->Values[0]);
        // The job may have been ended or freed during the pass. Contains has to come first, as
        // IsFinished reads the job.
        if (!Contains(job) || job->IsFinished())
            break;
        if (started < 0) {
            StopAndFree(job);
            break;
        }
        if (started == 0) {
            // No definition of the pass's family: nothing to wait for.
            job->WaitDeadlineMs = 0;
            // Does by hand what Resume does for a reply: the counter goes one past the wait
            // number, to 1031, and the next step is queued.
            job->Step = SWaitProbe + 1;
            QueueStep(job);
        }
        break;
    }
    case 7:
    case 11: {
        const bool usb = job->SubStep == 7;
        main.DebugTrace((usb ? QStringLiteral("---ADetect USB End Modbadr:")
                             : QStringLiteral("---ADetect Serial End port:")) +
                        QString::number(job->Values[0]));
        ++job->Attempts;
        job->SubStep = usb ? 6 : 10;
        QueueStep(job);
        break;
    }
    case 9:
        // The serial loop reuses Attempts and LastItem, so both are set afresh once the USB loop
        // is through.
        if (job->DetectSerial) {
            job->LastItem = int(d->SerialPorts().size()) - 1;
            job->Attempts = 0;
            job->SubStep = 10;
        } else {
            job->SubStep = 13;
        }
        QueueStep(job);
        break;
    case 13:
        job->Success = true;
        job->SubStep = 14;
        Finish(job);
        break;
    default:
        main.ShowStatusMsg(QStringLiteral("Unexpected Case ") + QString::number(job->SubStep) +
                               QLatin1Char(';'),
                           0, 4);
        break;
    }
}
