// Times and days in the words the page shows them, in the browser's local
// time. Nothing here touches the document, so the player's rules can use it
// wherever they run.

export function pad(value, width = 2) {
  return String(value).padStart(width, '0');
}

export function dayText(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function plainTimeText(ms) {
  const date = new Date(ms);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// On a day the clock is put back, the same time of day comes twice: there
// the zone's name tells the two apart ("02:30:00 CEST", "02:30:00 CET").
function zoneSuffix(ms) {
  const date = new Date(ms);
  const start = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  const end = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1);
  if (start.getTimezoneOffset() === end.getTimezoneOffset()) return '';
  const zone = new Intl.DateTimeFormat(undefined, {timeZoneName: 'short'})
                   .formatToParts(date)
                   .find((part) => part.type === 'timeZoneName');
  return zone ? ` ${zone.value}` : '';
}

export function timeText(ms) {
  return `${plainTimeText(ms)}${zoneSuffix(ms)}`;
}

export function dateTimeText(ms) {
  return `${dayText(new Date(ms))} ${timeText(ms)}`;
}

// The value of a datetime-local input, to the second.
export function inputTimeValue(ms) {
  return `${dayText(new Date(ms))}T${plainTimeText(ms)}`;
}

// A local date and time with milliseconds and the offset from UTC, as a
// <time> element's datetime: without the offset a time of the repeated hour
// would name two moments.
export function machineTime(ms) {
  const offset = -new Date(ms).getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const zone = `${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`;
  return `${inputTimeValue(ms)}.${pad(new Date(ms).getMilliseconds(), 3)}${zone}`;
}

// "YYYY-MM-DD" as the local midnight that starts it; null when not a date.
export function parseDay(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}
