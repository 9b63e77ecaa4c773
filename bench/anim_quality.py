#!/usr/bin/python3
"""Picture quality of an animation of any format against its source frames, as a viewer sees it.

    anim_quality.py ANIMATION DELAY_CS SOURCE_FRAME...

GIF, WebP and APNG are composed by Pillow (disposal and blending applied), MP4 and WebM decoded by
ffmpeg with their own timestamps. Each source frame is compared with what is on screen in the middle
of its display time, so a frame merged k times counts k times. Prints
"psnr=MEAN worst=WORST ssim=MEAN": PSNR from the mean squared error over all frames (RGB, against
black for transparent pixels), the worst frame's PSNR, and the mean SSIM of the luma (11x11 Gaussian
window, sigma 1.5).
"""
import subprocess
import sys

import numpy as np
from PIL import Image, ImageSequence


def flatten(image):
    rgba = np.asarray(image.convert("RGBA"), dtype=np.float64)
    return rgba[..., :3] * (rgba[..., 3:4] / 255.0)


def shown_frames(path, width, height):
    """(start time in ms, RGB frame) for each frame of the animation."""
    if path.endswith((".mp4", ".webm")):
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "frame=pts_time", "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
        starts = [round(float(line.split(",")[0]) * 1000) for line in probe.stdout.split()]
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-vf",
                              f"crop={width}:{height}:0:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             capture_output=True, check=True).stdout
        frames = np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3).astype(np.float64)
        return list(zip(starts, frames))
    result, at = [], 0
    with Image.open(path) as image:
        for frame in ImageSequence.Iterator(image):
            result.append((at, flatten(frame)))
            at += frame.info.get("duration", 100)
    return result


def gaussian_blur(plane):
    x = np.arange(11) - 5
    kernel = np.exp(-x * x / (2 * 1.5 * 1.5))
    kernel /= kernel.sum()
    rows = np.apply_along_axis(lambda r: np.convolve(r, kernel, mode="valid"), 1, plane)
    return np.apply_along_axis(lambda c: np.convolve(c, kernel, mode="valid"), 0, rows)


def ssim(a, b):
    luma = np.array([0.299, 0.587, 0.114])
    x, y = a @ luma, b @ luma
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = gaussian_blur(x), gaussian_blur(y)
    sxx = gaussian_blur(x * x) - mx * mx
    syy = gaussian_blur(y * y) - my * my
    sxy = gaussian_blur(x * y) - mx * my
    value = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
    return float(value.mean())


def main():
    path, delay_ms, sources = sys.argv[1], int(sys.argv[2]) * 10, sys.argv[3:]
    source_frames = [flatten(Image.open(s)) for s in sources]
    height, width = source_frames[0].shape[:2]
    shown = shown_frames(path, width, height)
    errors, worst, ssims = [], 99.0, []
    for i, source in enumerate(source_frames):
        middle = i * delay_ms + delay_ms // 2
        on_screen = [f for start, f in shown if start <= middle][-1]
        mse = float(((on_screen - source) ** 2).mean())
        errors.append(mse)
        worst = min(worst, 10 * np.log10(255 * 255 / mse) if mse > 0 else 99.0)
        ssims.append(ssim(on_screen, source))
    mse = sum(errors) / len(errors)
    psnr = 10 * np.log10(255 * 255 / mse) if mse > 0 else 99.0
    print(f"psnr={psnr:.2f} worst={worst:.2f} ssim={sum(ssims) / len(ssims):.4f}")


main()
