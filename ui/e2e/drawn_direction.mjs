// Which way a chevron icon is drawn on screen, whatever its classes say: the
// whole window is pictured, as a person sees it, and the icon's box read back
// pixel by pixel; the column where the ink of its middle rows lies is
// compared with that of its top and bottom rows: the point of a ">" is to the
// right of its arms. Answers 'left' or 'right'.
export async function drawnDirection(page, locator) {
  const box = await locator.boundingBox();
  const picture = await page.screenshot({ scale: 'css' });
  return page.evaluate(async ({ data, box }) => {
    const bytes = Uint8Array.from(atob(data), (char) => char.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data: pixels, width, height } = context.getImageData(Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height));
    const light = (x, y) => {
      const at = 4 * (y * width + x);
      return 0.299 * pixels[at] + 0.587 * pixels[at + 1] + 0.114 * pixels[at + 2];
    };
    let darkest = 255;
    let lightest = 0;
    for (let y = 0; y < height; y += 1) for (let x = 0; x < width; x += 1) (darkest = Math.min(darkest, light(x, y))), (lightest = Math.max(lightest, light(x, y)));
    const ink = (darkest + lightest) / 2;
    const mean_x = (from, to) => {
      let sum = 0;
      let count = 0;
      for (let y = Math.floor(from * height); y < Math.ceil(to * height); y += 1)
        for (let x = 0; x < width; x += 1) if (light(x, y) < ink) (sum += x), (count += 1);
      return count === 0 ? null : sum / count;
    };
    const middle = mean_x(0.45, 0.55);
    const ends = [mean_x(0, 0.35), mean_x(0.65, 1)].filter((value) => value !== null);
    const arms = ends.reduce((total, value) => total + value, 0) / ends.length;
    return middle > arms ? 'right' : 'left';
  }, { data: picture.toString('base64'), box });
}
