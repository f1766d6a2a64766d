// A driver library that does nothing: the launcher's tests preload it where the stand-in drivers
// would be, so they need neither Mesa nor the stand-ins. Each copy exports its own marker.
extern "C" {
__attribute__((visibility("default"))) int Y3D_NULL_DRIVER_MARKER = 1;
}
